#pragma once
// Learns whether the static ISP proxy speaks SOCKS5 or HTTP: the user's explicit choice, else a
// few bytes exchanged with it through the local VPN, else its port number.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "profile/records.h"

namespace quillon {

// The public IPv4 echo service; the HTTP test asks the ISP proxy for a tunnel to it, and only
// the proxy's status line is read.
inline constexpr std::string_view kPublicIpv4EchoHost = "api.ipify.org";

inline constexpr std::chrono::milliseconds kIspAnswerLimit{1800};

// Ports of ISP proxies that count as HTTP when nothing else tells; every other port is SOCKS5.
inline constexpr std::array<std::uint16_t, 7> kHttpIspPorts = {3128, 8000, 8080, 8888, 9000, 12323, 51523};

ProxyProtocol protocol_by_port(std::uint16_t port);

// Standard base64 (RFC 4648 alphabet, "=" padding).
std::string base64_encode(std::string_view bytes);

// The CONNECT request of the HTTP test, with a Basic authorisation line when a non-empty user
// name and a password (empty allowed) are both given.
std::string http_protocol_test(std::string_view target_host, const std::optional<std::string>& username,
                               const std::optional<std::string>& password);

// Never fails. `http_test_host` is the CONNECT target of the HTTP test.
asio::awaitable<ProxyProtocol> detect_isp_protocol(IspLandingConfig landing, LocalVpnConfig local_vpn,
                                                   std::string http_test_host = std::string(kPublicIpv4EchoHost));

}  // namespace quillon
