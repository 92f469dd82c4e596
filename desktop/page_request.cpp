/*
 * Sorts a parsed request into a bridge call, a page file or a refusal with its HTTP status.
 * decide_request checks host, origin and fetch site before it looks at the path, so these apply to
 * files and bridge alike. The bridge then asks for POST, the secret and JSON in that order, and
 * other paths go through page_file_for.
 */
#include "desktop/page_request.h"

#include "base/text.h"

namespace quillon::desktop {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

bool content_is_json(std::string_view content_type) {
  const std::string type = ascii_lower(content_type.substr(0, content_type.find(';')));
  return type == "application/json";
}

// Sec-Fetch-Site, where the browser sends it: only the page itself, or the user's own navigation.
bool fetched_by_us(const HttpRequest& request) {
  const auto site = request.header("sec-fetch-site");
  return !site || *site == "same-origin" || *site == "none";
}

Refuse refuse(int status, std::string reason) { return Refuse{status, std::move(reason)}; }

}  // namespace

std::string page_origin_text(std::uint16_t port) {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(port);
}

bool secrets_match(std::string_view given, std::string_view expected) {
  // A wrong length is noted here instead of returned at once, so the loop's number of rounds
  // depends on the expected text alone.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const char mine = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(mine ^ expected[i]);
  }
  // An empty expected secret matches nothing, not even an empty given one.
  return difference == 0 && !expected.empty();
}

std::string page_file_for(std::string_view target) {
  std::string_view path = target;
  if (const size_t end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  if (!path.starts_with('/')) return {};
  if (path == "/") return "/index.html";
  // Percent signs are refused, not decoded, so "/%2e%2e/x" cannot stand for a parent folder, just
  // as "/a/../b" fails on its second segment.
  for (const std::string& segment : split(std::string(path.substr(1)), "/"))
    if (segment.empty() || segment == "." || segment == ".." || segment.find_first_of("%\\:") != std::string::npos)
      return {};
  return std::string(path);
}

RequestDecision decide_request(const HttpRequest& request, const PageOrigin& origin) {
  const std::string own_host = std::string(kLoopback) + ":" + std::to_string(origin.port);
  // A missing Host also compares unequal and is refused, whereas a missing Origin passes the next
  // check.
  if (request.header("host") != own_host) return refuse(403, "foreign host");
  if (const auto from = request.header("origin"); from && *from != page_origin_text(origin.port))
    return refuse(403, "foreign origin");
  if (!fetched_by_us(request)) return refuse(403, "foreign site");

  // The query is cut first, so "/bridge?x=1" still meets the bridge's checks.
  const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  if (path == kBridgePath) {
    if (request.method != "POST") return refuse(405, "the bridge takes POST only");
    const auto secret = request.header(kSecretHeader);
    if (!secret || !secrets_match(*secret, origin.secret)) return refuse(403, "missing or wrong secret");
    if (!content_is_json(request.header("content-type").value_or(""))) return refuse(415, "the bridge takes JSON only");
    return CallBridge{};
  }
  if (request.method != "GET" && request.method != "HEAD") return refuse(405, "the page takes GET and HEAD only");
  std::string file = page_file_for(request.target);
  if (file.empty()) return refuse(404, "not part of the page");
  return ServeAsset{std::move(file), request.method == "HEAD"};
}

}  // namespace quillon::desktop
