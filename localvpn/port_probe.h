#pragma once
// Whether a TCP connection to a host and port succeeds within five seconds, and how long it took.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "profile/records.h"

namespace quillon {

inline constexpr std::chrono::milliseconds kPortProbeLimit{5000};

inline constexpr std::string_view kPortProbeFailed = "TCP 连接被拒绝或不可达: ";
inline constexpr std::string_view kPortProbeTimedOut = "连接超时（请确认目标端口或本机 VPN 已开启）";

struct PortProbeResult {
  std::string host;
  std::uint16_t port = 0;
  bool reachable = false;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> error;
  bool operator==(const PortProbeResult&) const = default;
};

constexpr auto json_fields(std::type_identity<PortProbeResult>) {
  return std::tuple{field("host", &PortProbeResult::host), field("port", &PortProbeResult::port),
                    field("reachable", &PortProbeResult::reachable), field("latency_ms", &PortProbeResult::latency_ms),
                    field("error", &PortProbeResult::error)};
}

// Never fails; name resolution counts towards the limit and the latency.
asio::awaitable<PortProbeResult> probe_server_port(std::string host, std::uint16_t port);

}  // namespace quillon
