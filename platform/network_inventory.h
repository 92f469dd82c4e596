#pragma once
// What local VPN detection asks the system about its network: which process listens on a TCP
// port, and which network adapters belong to a VPN program.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace quillon::platform {

// Words that mark an adapter name as a VPN program's virtual adapter, tested in this order on
// the lower-cased name.
inline constexpr std::array<std::string_view, 8> kVpnAdapterKeywords = {"tun",  "vpn",       "wireguard", "clash",
                                                                        "sing", "tailscale", "warp",      "tap"};

inline bool names_vpn_adapter(std::string_view adapter_name) {
  const std::string lowered = ascii_lower(adapter_name);
  return std::ranges::any_of(kVpnAdapterKeywords,
                             [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

// Whose program listens on a local port: only this user's own (or the system's: root, SYSTEM) may
// be handed the user's secrets without asking.
enum class ListenerOwner { this_user, another_user, unknown };

class NetworkInventory {
 public:
  virtual ~NetworkInventory() = default;
  // The name of the process listening on the TCP port on a loopback or wildcard address
  // (127.0.0.1, 0.0.0.0, ::, ::1), without a program suffix; none when no such listener or
  // process is found.
  virtual std::optional<std::string> listening_process_name(std::uint16_t port) = 0;
  // Who owns the TCP listeners on the port that take connections made to `host` (an IP address
  // or "localhost"): another user when any of them is another user's; unknown when none is found
  // or an owner cannot be read; else this user.
  virtual ListenerOwner listener_owner(std::string_view host, std::uint16_t port) = 0;
  // The names of the VPN adapters, in the system's own order.
  virtual std::vector<std::string> vpn_adapter_names() = 0;
};

// The platform's inventory; it lives for the whole process.
NetworkInventory& system_network_inventory();

}  // namespace quillon::platform
