/*
 * Answers HTTP requests on one background thread that runs an asio io_context. The accept loop
 * spawns a coroutine per connection, which reads one request head, records it, asks the handler
 * for a response and writes that with the delays it carries. The handler and the request list are
 * shared with the test's thread under one mutex. A request body is not parsed.
 */
#include "tests/support/testhost/loopback_http_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <istream>
#include <sstream>

namespace quillon::tests {
namespace {

using asio::ip::tcp;

std::string lower(std::string text) {
  // tolower needs a value in the unsigned char range, so a negative char must not reach it.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim_spaces(const std::string& text) {
  // The carriage return counts as space because getline cuts lines at the line feed only.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Absolute targets (as a forwarding proxy may send them) become origin form.
std::string origin_form(const std::string& target) {
  if (!target.starts_with("http://")) return target;
  const auto slash = target.find('/', 7);
  return slash == std::string::npos ? "/" : target.substr(slash);
}

StubRequest parse_head(const std::string& head, std::string peer) {
  StubRequest request;
  request.peer = std::move(peer);
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  std::string target;
  first >> request.method >> target;
  request.path = origin_form(target);
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers[lower(line.substr(0, colon))] = trim_spaces(line.substr(colon + 1));
  }
  return request;
}

std::string render_head(const StubResponse& response) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " Stub\r\n";
  text += "Content-Type: " + response.content_type + "\r\n";
  text += "Content-Length: " + std::to_string(response.announced_length.value_or(response.body.size())) + "\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  return text + "Connection: close\r\n\r\n";
}

}  // namespace

StubHandler route_by_prefix(std::map<std::string, StubResponse> routes) {
  return [routes = std::move(routes)](const StubRequest& request) {
    const StubResponse* best = nullptr;
    size_t best_length = 0;
    // With routes "/a" and "/a/b", the path "/a/b/c" takes the second, as 4 beats 2. The >= lets
    // an empty prefix match as a catch-all.
    for (const auto& [prefix, response] : routes)
      if (request.path.starts_with(prefix) && prefix.size() >= best_length) {
        best = &response;
        best_length = prefix.size();
      }
    return best ? *best : StubResponse{404, "{\"error\":\"not found\"}"};
  };
}

// The context is declared before the acceptor, so it is destroyed after the acceptor that uses it.
struct LoopbackHttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex mutex;
  StubHandler handler;
  std::vector<StubRequest> requests;
  std::string address;

  asio::awaitable<void> pause(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) co_return;
    asio::steady_timer timer(io, delay);
    co_await timer.async_wait(asio::use_awaitable);
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    try {
      // A head longer than 64 KiB makes the read fail, and the connection is dropped without an
      // answer.
      asio::streambuf buffer(64 * 1024);
      const size_t length = co_await asio::async_read_until(socket, buffer, "\r\n\r\n", asio::use_awaitable);
      // The read may have taken in bytes past the blank line; length ends the head just after it.
      const std::string head(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + length);
      StubRequest request = parse_head(head, socket.remote_endpoint().address().to_string());
      StubResponse response;
      {
        // The request is recorded before the answer goes out, so a client that has its answer can
        // find it in the list. The handler runs under the lock and must not call this server's
        // requests() or set_handler(). The lock ends before the pauses, so a delayed answer does
        // not hold up others.
        std::lock_guard lock(mutex);
        requests.push_back(request);
        response = handler(request);
      }
      co_await pause(response.head_delay);
      co_await asio::async_write(socket, asio::buffer(render_head(response)), asio::use_awaitable);
      co_await pause(response.body_delay);
      co_await write_body(socket, response);
      asio::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
    } catch (const std::exception&) {
      // The client went away; nothing to answer.
    }
  }

  asio::awaitable<void> write_body(tcp::socket& socket, const StubResponse& response) {
    if (response.drip_bytes == 0) {
      co_await asio::async_write(socket, asio::buffer(response.body), asio::use_awaitable);
      co_return;
    }
    // A body of 10 bytes with drip_bytes 4 goes out as 4, 4 and 2, with a pause before each piece.
    for (std::size_t offset = 0; offset < response.body.size(); offset += response.drip_bytes) {
      co_await pause(response.drip_pause);
      const std::size_t length = std::min(response.drip_bytes, response.body.size() - offset);
      co_await asio::async_write(socket, asio::buffer(response.body.data() + offset, length), asio::use_awaitable);
    }
  }

  asio::awaitable<void> accept_loop() {
    while (true) {
      // as_tuple returns the error as a value, so a failed accept ends the loop without an
      // exception.
      auto [error, socket] = co_await acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

LoopbackHttpServer::LoopbackHttpServer(StubHandler handler, std::string address, std::uint16_t port)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->address = address;
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  // Listening starts before the constructor returns, so a client can connect at once, and a bind
  // failure reaches the caller as an exception.
  impl_->acceptor.listen();
  // The loop is queued before the thread starts; with no work, run() would return immediately.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  impl_->io.stop();
  // The thread uses impl_, so it must have ended before that is destroyed.
  impl_->thread.join();
}

// Asks the socket, since port 0 lets the system choose the real one.
std::uint16_t LoopbackHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string LoopbackHttpServer::base_url() const { return "http://" + impl_->address + ":" + std::to_string(port()); }

std::vector<StubRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void LoopbackHttpServer::set_handler(StubHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

void LoopbackHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace quillon::tests
