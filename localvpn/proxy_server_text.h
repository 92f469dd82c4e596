#pragma once
// Reads a proxy address out of a system proxy text such as "127.0.0.1:7890",
// "http=127.0.0.1:7890;https=127.0.0.1:7890" or "socks://localhost:1080".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct ProxyAddress {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const ProxyAddress&) const = default;
};

// The first ";"-separated part that names a host and a port 1 to 65535; "localhost" becomes
// "127.0.0.1", an IPv6 host keeps its brackets. None when no part does.
std::optional<ProxyAddress> parse_proxy_server(std::string_view text);

}  // namespace quillon
