/*
 * Splits a proxy text at semicolons and returns the first part that yields both a host and a valid
 * port, skipping parts that do not.
 */
#include "localvpn/proxy_server_text.h"

#include "base/text.h"

namespace quillon {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checking after each digit keeps a long number from overflowing: "70000" is refused at its
    // last digit.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<ProxyAddress> parse_part(std::string_view raw) {
  std::string part = trim(raw);
  if (const auto equals = part.find('='); equals != std::string::npos) part = trim(part.substr(equals + 1));
  if (const auto scheme = part.find("://"); scheme != std::string::npos) part = trim(part.substr(scheme + 3));
  // The last colon separates the port, so "[::1]:1080" gives "[::1]" and "1080".
  const auto colon = part.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = trim(part.substr(0, colon));
  const auto port = parse_port(trim(part.substr(colon + 1)));
  if (host.empty() || !port) return std::nullopt;
  if (iequals_ascii(host, "localhost")) host = "127.0.0.1";
  return ProxyAddress{std::move(host), *port};
}

}  // namespace

std::optional<ProxyAddress> parse_proxy_server(std::string_view text) {
  const std::string whole = trim(text);
  if (whole.empty()) return std::nullopt;
  for (const std::string& part : split(whole, ";"))
    if (auto address = parse_part(part)) return address;
  return std::nullopt;
}

}  // namespace quillon
