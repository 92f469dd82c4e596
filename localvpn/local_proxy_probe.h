#pragma once
// Asks local proxy ports whether they speak SOCKS5 or HTTP. Blocking: each call runs its own
// small event loop, so it belongs on a worker for blocking work.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/records.h"

namespace quillon {

inline constexpr std::chrono::milliseconds kProbeConnectLimit{120};
inline constexpr std::chrono::milliseconds kProbeReadWriteLimit{150};

enum class ProbeAnswer { socks5, http, unreachable };

std::string_view to_text(ProbeAnswer answer);

struct ProbeTarget {
  std::string host;
  std::uint16_t port = 0;
};

struct ProbeWinner {
  std::size_t index = 0;  // position in the target list
  ProxyProtocol protocol = ProxyProtocol::socks5;
};

// Connects to the first resolved address of host:port; a SOCKS5 greeting answered 0x05 0x00 is
// "socks5", any other outcome is "http" when a second connection is accepted, else unreachable.
ProbeAnswer probe_local_proxy(std::string_view host, std::uint16_t port);

// The first target, in list order, that is not unreachable. The connections to all targets are
// opened at once, so dead ports cost one connect limit together rather than one each; only the
// targets that connected are then asked in list order, and none after the winner.
std::optional<ProbeWinner> probe_first_answering(const std::vector<ProbeTarget>& targets);

}  // namespace quillon
