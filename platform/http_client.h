#pragma once
// A small blocking HTTP client for GET requests: a user agent, a total time-out, and either one
// proxy of its own (http:// or socks5h://, the proxy resolving names) or, without one, the proxy
// named by the process environment (http_proxy / HTTP_PROXY, https_proxy / HTTPS_PROXY,
// all_proxy / ALL_PROXY, with no_proxy / NO_PROXY exceptions). Redirects are not followed.
// Calls block the calling thread; run them on a blocking worker.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillon::platform {

struct HttpClient {
  std::string user_agent;
  std::chrono::milliseconds total_timeout{0};
  // The client's own proxy address; the environment's proxy variables are then ignored.
  std::optional<std::string> proxy;
};

struct HttpGetOptions {
  // A bound on sending the request and receiving the response head, besides the total time-out.
  std::optional<std::chrono::milliseconds> head_timeout;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // Set when the head arrived but the body could not be read in full; `body` is then empty.
  std::optional<std::string> body_error;
};

// A GET whose body goes to a file in pieces, for downloads of any size.
struct HttpDownloadOptions {
  // Created or emptied; it receives the body of a 2xx answer only.
  std::filesystem::path destination;
  // A connection that carries no byte for this long is cut.
  std::chrono::seconds stall_limit{30};
  // A body longer than this is refused.
  std::uint64_t max_bytes = 0;
  // Called as bytes arrive (at least once a second): received so far, and the announced length (0
  // when none was given).
  std::function<void(std::uint64_t received, std::uint64_t expected)> progress;
  // Ends the transfer within about a second once requested.
  std::stop_token cancelled;
};

struct HttpDownloadResponse {
  long status = 0;
  // For a 3xx answer: the absolute address it names (resolved against the request's).
  std::optional<std::string> location;
  std::uint64_t received = 0;
};

// Success when the HTTP library is ready for use; otherwise its error text.
Status http_client_ready();

// Success when `proxy_url` is a usable proxy address (scheme http, https, socks5 or socks5h,
// a host and a port); otherwise why not.
Status check_proxy_address(std::string_view proxy_url);

struct UrlPlace {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
};

// The scheme and host of an absolute URL; the error says why it is not one.
Result<UrlPlace> url_place(std::string_view url);

// Sends one GET. The error is the library's text when the response head was not received
// (the connection failed, a time-out passed, the answer was not HTTP).
Result<HttpResponse> http_get(const HttpClient& client, const std::string& url, const HttpGetOptions& options = {});

// Sends one GET, writing a 2xx body to `options.destination`. Redirects are not followed: the
// caller decides whether `location` may be fetched. The error is the library's text, also when
// the body ended early, the total time-out or the stall limit passed, or the transfer was cancelled.
Result<HttpDownloadResponse> http_download(const HttpClient& client, const std::string& url,
                                           const HttpDownloadOptions& options);

// The standard reason phrase of a status code ("Not Found"), or "<unknown status code>".
std::string_view http_reason_phrase(long status);

}  // namespace quillon::platform
