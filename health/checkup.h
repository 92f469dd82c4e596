#pragma once
// The standard check-up: where the user's traffic really leaves the machine, asked of an IPv4
// echo service, the AI service's trace endpoint and an IPv6 echo service (through the shield's
// local proxy port when the core runs), plus the local protection state. Reads only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/async_runtime.h"
#include "platform/http_client.h"
#include "base/outside_services.h"
#include "profile/records.h"
#include "shield/shield_status.h"

namespace quillon {

inline constexpr std::string_view kCheckupUserAgent = "quillon/0.2.0";
inline constexpr std::chrono::seconds kCheckupTimeout{12};
// The bound on the IPv6 echo's request and response head, besides the client's own time-out.
inline constexpr std::chrono::seconds kIpv6HeadBound{4};

struct HealthProbe {
  std::string id;
  std::string name;
  std::string status;  // "pass", "warn" or "fail"
  std::string detail;
  std::optional<std::int64_t> latency_ms;
  bool operator==(const HealthProbe&) const = default;
};

constexpr auto json_fields(std::type_identity<HealthProbe>) {
  return std::tuple{field("id", &HealthProbe::id), field("name", &HealthProbe::name),
                    field("status", &HealthProbe::status), field("detail", &HealthProbe::detail),
                    field("latency_ms", &HealthProbe::latency_ms)};
}

struct HealthReport {
  std::string checked_at;
  std::string overall;
  std::optional<std::string> detected_ipv4;
  std::optional<std::string> cloudflare_ip;
  std::optional<std::string> cloudflare_loc;
  std::optional<std::string> cloudflare_colo;
  std::optional<std::string> expected_server_ip;
  std::optional<std::string> relay_vps_ip;
  bool isp_chained = false;
  std::vector<HealthProbe> probes;
};

constexpr auto json_fields(std::type_identity<HealthReport>) {
  return std::tuple{field("checked_at", &HealthReport::checked_at),
                    field("overall", &HealthReport::overall),
                    field("detected_ipv4", &HealthReport::detected_ipv4),
                    field("cloudflare_ip", &HealthReport::cloudflare_ip),
                    field("cloudflare_loc", &HealthReport::cloudflare_loc),
                    field("cloudflare_colo", &HealthReport::cloudflare_colo),
                    field("expected_server_ip", &HealthReport::expected_server_ip),
                    field("relay_vps_ip", &HealthReport::relay_vps_ip),
                    field("isp_chained", &HealthReport::isp_chained),
                    field("probes", &HealthReport::probes)};
}

struct HealthCheckInput {
  std::optional<std::string> expected;
  std::optional<std::string> relay;
  std::optional<std::uint16_t> proxy_port;
  bool isp_chained = false;
  bool system_proxy_active = false;
  bool safe_mode = false;
  bool system_proxy_followed = true;
  // The shield status's terminal_proxy ("on", "off", "failed", "idle").
  std::string terminal_proxy = "idle";
};

// The inputs from one shield status snapshot.
HealthCheckInput checkup_input_from(const ShieldStatus& status);

// The check-up's HTTP client: through http://127.0.0.1:PORT when a port is given, otherwise
// without a proxy of its own (the environment's proxy variables apply).
Result<platform::HttpClient> make_checkup_client(std::optional<std::uint16_t> proxy_port);

// Runs the three requests one after another on the runtime's blocking workers, then the local
// state. Fails only when the client cannot be built.
asio::awaitable<Result<HealthReport>> run_checkup(AsyncRuntime& runtime, const OutsideServices& outside,
                                                  const HealthCheckInput& input);

}  // namespace quillon
