/*
 * Turns the text of a request head into a method, a target and a list of header fields, or into an
 * error at the first thing that does not fit. The request line is read first, then one field per
 * CRLF-separated line, each checked before it is stored. The body is not read here:
 * declared_body_length works on the parsed head and says how many bytes the caller has to expect.
 */
#include "desktop/http_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/text.h"

namespace quillon::desktop {
namespace {

// Compared with names already put in lower case, so an entry with a capital letter would never
// match.
constexpr std::string_view kSingleFields[] = {"host", "origin", "content-length", "x-quillon-secret",
                                              "transfer-encoding"};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  // The unsigned parameter matters: isalnum is undefined for the negative values a plain char can
  // hold.
  return std::ranges::all_of(text, [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool has_control(std::string_view text) {
  return std::ranges::any_of(text, [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

Result<HttpRequest> parse_request_line(std::string_view line) {
  const size_t first = line.find(' ');
  // Without a first space the second is npos too, so one test covers both. "GET /a HTTP/1.1" gives
  // 3 and 6, and the target is the two characters from 4.
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
    return fail("malformed request line");
  HttpRequest request;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  const std::string_view version = line.substr(second + 1);
  if (!is_token(request.method) || request.target.empty() || has_control(request.target) ||
      (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return fail("malformed request line");
  return request;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

Result<HttpRequest> parse_request_head(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return fail("request head too long");
  const size_t line_end = head.find("\r\n");
  auto request = parse_request_line(head.substr(0, line_end));
  if (!request) return request;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const size_t colon = line.find(':');
    // The name is tested untrimmed, so a blank before the colon fails, as does a continuation line
    // that starts with a blank.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return fail("malformed header field");
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (has_control(value)) return fail("malformed header field");
    std::string name = ascii_lower(line.substr(0, colon));
    if (std::ranges::find(kSingleFields, name) != std::end(kSingleFields) && request->header(name))
      return fail("repeated header field: " + name);
    request->headers.emplace_back(std::move(name), std::string(value));
  }
  return request;
}

Result<std::size_t> declared_body_length(const HttpRequest& request) {
  if (request.header("transfer-encoding")) return fail("chunked bodies are not read");
  const auto text = request.header("content-length");
  if (!text) return std::size_t{0};
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
  // The whole text must be digits: "12x" stops before its end, and a number too large for size_t
  // sets the error.
  if (error != std::errc() || end != text->data() + text->size() || text->empty())
    return fail("malformed Content-Length");
  if (length > kMaxBodyBytes) return fail("request body too long");
  return length;
}

}  // namespace quillon::desktop
