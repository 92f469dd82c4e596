#pragma once
// The GNOME proxy setting (org.gnome.system.proxy) spoken as the two texts of the system proxy
// values: the proxy address text and the bypass list. Reading then writing a text gives back
// exactly the hosts, ports and bypass entries that were read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillon::platform {

struct GnomeProxyEndpoint {
  std::string host;
  int port = 0;
  bool operator==(const GnomeProxyEndpoint&) const = default;
};

// The three protocols a proxy address text can name, in the order the text lists them.
struct GnomeProxyHosts {
  GnomeProxyEndpoint http;
  GnomeProxyEndpoint https;
  GnomeProxyEndpoint socks;
  bool operator==(const GnomeProxyHosts&) const = default;
};

// "host:port" when one non-empty address serves all three protocols (and its host has no "=");
// otherwise every protocol in turn, "http=host:port;https=host:port;socks=host:port", an empty
// host written as "http=:8080".
// A host with a colon (IPv6), or one in brackets itself, is put in brackets.
std::string proxy_server_text(const GnomeProxyHosts& hosts);

// What writing an address text sets: "host:port" sets all three protocols; a per-protocol text
// sets the protocols it names and empties the host of the others (their port stays). Unknown
// protocol names are ignored. Fails on a part that is not "host:port" with a port of 0 to 65535.
struct GnomeProxyHostUpdate {
  std::string host;
  std::optional<int> port;  // none: the port is left as it is
  bool operator==(const GnomeProxyHostUpdate&) const = default;
};
struct GnomeProxyHostsUpdate {
  GnomeProxyHostUpdate http;
  GnomeProxyHostUpdate https;
  GnomeProxyHostUpdate socks;
  bool operator==(const GnomeProxyHostsUpdate&) const = default;
};
Result<GnomeProxyHostsUpdate> parse_proxy_server_text(std::string_view text);

// The bypass entries joined with ";". Empty entries are dropped; an empty list is written ";", so
// that it is a text that, written back, empties the list.
std::string ignore_hosts_text(const std::vector<std::string>& hosts);
std::vector<std::string> parse_ignore_hosts_text(std::string_view text);

}  // namespace quillon::platform
