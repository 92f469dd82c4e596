#pragma once
// One HTTP/1.1 request as the page server reads it: the head (request line and header fields) and
// the body whose length the head declares. Only what a browser sends to a local page is accepted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillon::desktop {

inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // The value of the named field (lower-case name); none when absent.
  std::optional<std::string_view> header(std::string_view lower_name) const;
};

// Reads a request head without its closing blank line. A field that repeats Host, Origin,
// Content-Length or the secret is refused: the checks must see exactly one value.
Result<HttpRequest> parse_request_head(std::string_view head);

// The body length the head declares: 0 when none; an error for a malformed or too long one, or
// for a chunked body.
Result<std::size_t> declared_body_length(const HttpRequest& request);

}  // namespace quillon::desktop
