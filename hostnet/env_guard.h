#pragma once
// The environment guard: protects the browsers' WebRTC policy and matches the system time zone
// to the static ISP's address, after recording the state before in prev_env_guard.json; its
// restore puts both back from that file.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/app_context.h"
#include "hostnet/env_guard_records.h"
#include "platform/browser_policy_store.h"
#include "base/outside_services.h"
#include "platform/time_zone_settings.h"

namespace quillon {

inline constexpr std::string_view kProtectedWebRtcPolicy = "disable_non_proxied_udp";
inline constexpr std::string_view kUnknownTimeZone = "Unknown";
inline constexpr std::string_view kNoProfileForGuard = "请先保存静态 ISP 配置后再同步环境。";
inline constexpr std::string_view kGuardOvertaken = "环境加固已取消：随后的还原操作优先执行。";

struct EnvGuardSeams {
  platform::TimeZoneSettings& time_zone;
  platform::BrowserPolicyStore& policies;
  const OutsideServices& outside;
};

// The guard's seams from the program's services; an error when this process has none.
Result<EnvGuardSeams> env_guard_seams(const Services& services);

// The present zone, or "Unknown".
std::string read_system_time_zone(platform::TimeZoneSettings& time_zone);
// Sets the zone unless it already is the target (ASCII case ignored). Answers the user's
// sentence for success or for failure.
Result<std::string> set_system_time_zone(platform::TimeZoneSettings& time_zone, std::string_view target);

// Records the state before in prev_env_guard.json (an earlier backup's record is kept), then
// writes the browsers' policy and sets the zone. A backup that cannot be written changes nothing.
// Cancelled before a change, it makes no further change. Blocking (HTTP lookups, policy files,
// the time zone service): run on a worker.
Result<EnvGuardStatus> apply_env_guard(const EnvGuardSeams& seams, const std::filesystem::path& runtime_dir,
                                       std::string_view isp_host, const std::optional<LocalVpnConfig>& vpn,
                                       const std::stop_token& cancelled = {});
// Only reads; never fails.
EnvGuardStatus get_env_guard_status(const EnvGuardSeams& seams, const std::filesystem::path& runtime_dir);
// Puts the state before back and deletes the backup; what could not be put back stays in the
// backup and the sentence says what it is. Fails only in safe mode.
Result<EnvGuardStatus> restore_env_guard(const EnvGuardSeams& seams, const std::filesystem::path& runtime_dir);

// Applies the guard for a saved profile (its usable landing's server and its local VPN) in the
// runtime folder, on a blocking worker of the runtime. The caller holds the host lock and took
// `cancelled` from the runtime state's guard work when the apply was asked for.
asio::awaitable<Result<EnvGuardStatus>> apply_env_guard_for_profile(AppContext& ctx, const ServerProfile& profile,
                                                                    std::stop_token cancelled);

}  // namespace quillon
