#pragma once
// A small HTTP/1.1 server on a loopback address for tests: it stands in for the outside web
// services. Each request is answered by a handler (status, body, an optional delay before the
// head) and recorded with the peer's address, so a test can tell which proxy carried it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quillon::tests {

struct StubRequest {
  std::string method;
  std::string path;                            // origin form: path and query
  std::string peer;                            // the connecting address, e.g. "127.0.0.1"
  std::map<std::string, std::string> headers;  // names in lower case
};

struct StubResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Wait this long before sending anything.
  std::chrono::milliseconds head_delay{0};
  // Wait this long between the head and the body.
  std::chrono::milliseconds body_delay{0};
  // More header lines (a redirect's Location).
  std::vector<std::pair<std::string, std::string>> headers{};
  // The Content-Length sent instead of the body's own (more than is sent: a cut-off body).
  std::optional<std::size_t> announced_length{};
  // When set, the body goes out in pieces of this many bytes with `drip_pause` before each.
  std::size_t drip_bytes = 0;
  std::chrono::milliseconds drip_pause{0};
};

using StubHandler = std::function<StubResponse(const StubRequest&)>;

// Routes by path prefix, longest first; anything else answers 404.
StubHandler route_by_prefix(std::map<std::string, StubResponse> routes);

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(StubHandler handler, std::string address = "127.0.0.1", std::uint16_t port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const;
  // "http://ADDRESS:PORT"
  std::string base_url() const;
  std::vector<StubRequest> requests() const;
  void set_handler(StubHandler handler);
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::tests
