#pragma once
// Proves once that the way the proxy core dials works: through the local VPN to the static ISP,
// the ISP's login answered and a CONNECT through it to a target accepted. Nothing is sent beyond
// the CONNECT. The proxy core itself cannot tell: it accepts a client's CONNECT before it dials.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "profile/records.h"

namespace quillon {

inline constexpr std::chrono::milliseconds kChainProofLimit{6000};

// Where the CONNECT through the ISP goes: the IPv4 echo service's host and port.
struct ChainTarget {
  std::string host;
  std::uint16_t port = 0;
};

// The host and port of an http or https address ("https://api.ipify.org/" gives api.ipify.org
// and 443); none when it is not one.
std::optional<ChainTarget> chain_target_of(std::string_view url);

// None when the chain answered; otherwise the user's sentence naming the link that failed (the
// local VPN, the ISP's login or the ISP itself) and what the user can do.
asio::awaitable<std::optional<std::string>> prove_isp_chain(IspLandingConfig landing, LocalVpnConfig local_vpn,
                                                            ChainTarget target);

// The same proof on an event loop of its own, one thread: the proof's reads race their deadlines,
// which a loop run by several threads may complete at once. Blocking: run it on a worker.
std::optional<std::string> prove_isp_chain_blocking(const IspLandingConfig& landing, const LocalVpnConfig& local_vpn,
                                                    const ChainTarget& target);

}  // namespace quillon
