// The GNOME proxy setting's two texts (platform/linux/gnome_proxy_text.h). Any text: an address
// text that reads gives ports from 0 to 65535, and writing what was read then reading it again
// gives back the same hosts and ports; a bypass list reads to non-empty entries without ";" and
// comes back the same after writing.
#include <string>
#include <vector>

#include "fuzz/fuzz_expect.h"
#include "platform/linux/gnome_proxy_text.h"

namespace {

using namespace quillon::platform;

GnomeProxyEndpoint endpoint_of(const GnomeProxyHostUpdate& update, int kept_port) {
  return {update.host, update.port.value_or(kept_port)};
}

GnomeProxyHostUpdate set_to(const GnomeProxyEndpoint& endpoint) { return {endpoint.host, endpoint.port}; }

void check_address_text(std::string_view text, int kept_port) {
  const auto update = parse_proxy_server_text(text);
  if (!update) {
    FUZZ_EXPECT(!update.error().empty());
    return;
  }
  for (const auto* one : {&update->http, &update->https, &update->socks}) {
    if (one->port) FUZZ_EXPECT(*one->port >= 0 && *one->port <= 65535);
    FUZZ_EXPECT(one->host.find(';') == std::string::npos);
  }
  // The setting after the write, written out and read back, is the setting again.
  const GnomeProxyHosts hosts{endpoint_of(update->http, kept_port), endpoint_of(update->https, kept_port),
                              endpoint_of(update->socks, kept_port)};
  const std::string written = proxy_server_text(hosts);
  const auto reread = parse_proxy_server_text(written);
  FUZZ_EXPECT(reread.has_value());
  FUZZ_EXPECT(*reread == (GnomeProxyHostsUpdate{set_to(hosts.http), set_to(hosts.https), set_to(hosts.socks)}));
}

void check_bypass_list(std::string_view text) {
  const std::vector<std::string> hosts = parse_ignore_hosts_text(text);
  for (const auto& host : hosts) FUZZ_EXPECT(!host.empty() && host.find(';') == std::string::npos);
  FUZZ_EXPECT(parse_ignore_hosts_text(ignore_hosts_text(hosts)) == hosts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quillon::fuzz::text_of(data, size);
  check_address_text(text, static_cast<int>(size % 65536));
  check_bypass_list(text);
  return 0;
}
