/*
 * Converts between proxy hosts and one line of text. Three equal endpoints are written as a single
 * address, others as a list by protocol; reading picks the form by whether the text has an "=".
 * Both forms share parse_address, and the first bad entry fails the whole text, so no partial
 * update comes out.
 */
#include "platform/linux/gnome_proxy_text.h"

#include <charconv>

#include "base/text.h"

namespace quillon::platform {
namespace {

bool is_bracketed(std::string_view host) { return host.size() >= 2 && host.front() == '[' && host.back() == ']'; }

// A host with a colon (IPv6), or one that is itself bracketed, is put in brackets; reading strips
// one pair, so every host comes back as it was.
std::string address_text(const GnomeProxyEndpoint& endpoint) {
  // Host ::1 with port 8080 becomes [::1]:8080, and a host [x] becomes [[x]] so that its own pair
  // survives reading.
  const bool bracket = endpoint.host.find(':') != std::string::npos || is_bracketed(endpoint.host);
  return (bracket ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

Result<GnomeProxyEndpoint> parse_address(std::string_view text) {
  const std::string_view address = trim_ascii(text);
  // The last colon splits off the port, so the colons of an IPv6 host stay with the host,
  // bracketed or not.
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("proxy address without a port: " + std::string(address));
  std::string_view host = trim_ascii(address.substr(0, colon));
  if (is_bracketed(host)) host = host.substr(1, host.size() - 2);
  const std::string_view port_text = trim_ascii(address.substr(colon + 1));
  int port = -1;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first non-digit, so 80x leaves end short and is refused. It also reads
  // a minus sign, and -0 would pass the range check, hence the test of the first character.
  const bool digits_only = !port_text.empty() && port_text.front() != '-' && end == port_text.data() + port_text.size();
  if (error != std::errc{} || !digits_only || port < 0 || port > 65535)
    return fail("invalid proxy port: " + std::string(address));
  return GnomeProxyEndpoint{std::string(host), port};
}

GnomeProxyHostUpdate set_to(const GnomeProxyEndpoint& endpoint) { return {endpoint.host, endpoint.port}; }

Result<GnomeProxyHostsUpdate> parse_per_protocol(std::string_view text) {
  GnomeProxyHostsUpdate update;  // protocols the text does not name lose their host
  for (const std::string& part : split(text, ";")) {
    const std::string_view entry = trim_ascii(part);
    // Empty entries, such as one after a trailing semicolon, are no error.
    if (entry.empty()) continue;
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) return fail("proxy address without a protocol: " + std::string(entry));
    const std::string protocol = ascii_lower(trim_ascii(entry.substr(0, equals)));
    auto endpoint = parse_address(entry.substr(equals + 1));
    if (!endpoint) return fail(endpoint.error());
    // A repeated protocol overwrites the earlier one. An unknown name changes nothing, though its
    // address still had to parse.
    if (protocol == "http")
      update.http = set_to(*endpoint);
    else if (protocol == "https")
      update.https = set_to(*endpoint);
    else if (protocol == "socks")
      update.socks = set_to(*endpoint);
  }
  return update;
}

}  // namespace

std::string proxy_server_text(const GnomeProxyHosts& hosts) {
  // A host with "=" in the one-address form would read back as a protocol name.
  const bool one_address = !hosts.http.host.empty() && hosts.http.host.find('=') == std::string::npos;
  if (one_address && hosts.http == hosts.https && hosts.http == hosts.socks) return address_text(hosts.http);
  return "http=" + address_text(hosts.http) + ";https=" + address_text(hosts.https) +
         ";socks=" + address_text(hosts.socks);
}

Result<GnomeProxyHostsUpdate> parse_proxy_server_text(std::string_view text) {
  if (text.find('=') != std::string_view::npos) return parse_per_protocol(text);
  // Without this check, a:1;b:2 would split at its last colon into host a:1;b and port 2.
  if (text.find(';') != std::string_view::npos)
    return fail("proxy address list without protocols: " + std::string(text));
  auto endpoint = parse_address(text);
  if (!endpoint) return fail(endpoint.error());
  return GnomeProxyHostsUpdate{set_to(*endpoint), set_to(*endpoint), set_to(*endpoint)};
}

std::string ignore_hosts_text(const std::vector<std::string>& hosts) {
  std::vector<std::string> kept;
  for (const auto& host : hosts)
    if (!host.empty()) kept.push_back(host);
  // A lone semicolon stands for the empty list; reading drops empty parts, so it comes back as no
  // hosts.
  return kept.empty() ? ";" : join(kept, ";");
}

std::vector<std::string> parse_ignore_hosts_text(std::string_view text) {
  std::vector<std::string> hosts;
  // Entries are kept as written, without the trimming that addresses get.
  for (const std::string& part : split(text, ";"))
    if (!part.empty()) hosts.push_back(part);
  return hosts;
}

}  // namespace quillon::platform
