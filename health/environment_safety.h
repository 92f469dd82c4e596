#pragma once
// What kind of host the program runs on and whether it may change it: the platform, safe mode
// and why, the proxy core's program file, and the app data folder. Recomputed on every call.

#include <optional>
#include <string>
#include <string_view>

#include "profile/records.h"

namespace quillon {

inline constexpr std::string_view kSafeModeReason =
    "环境变量 QUILLON_SAFE_MODE=1 已启用：仅允许只读预览与体检，不修改系统网络。";
inline constexpr std::string_view kStandaloneReason =
    "当前为独立运行环境，允许启动隔离 mihomo 内核并自动接管系统代理。";

struct EnvironmentSafety {
  std::string os;
  bool safe_mode = false;
  std::string reason;
  bool host_brindle_detected = false;
  bool mihomo_binary_found = false;
  std::optional<std::string> mihomo_binary_path;
  bool ssh_binary_found = false;
  std::string app_data_dir;
  bool operator==(const EnvironmentSafety&) const = default;
};

constexpr auto json_fields(std::type_identity<EnvironmentSafety>) {
  return std::tuple{field("os", &EnvironmentSafety::os),
                    field("safe_mode", &EnvironmentSafety::safe_mode),
                    field("reason", &EnvironmentSafety::reason),
                    field("host_brindle_detected", &EnvironmentSafety::host_brindle_detected),
                    field("mihomo_binary_found", &EnvironmentSafety::mihomo_binary_found),
                    field("mihomo_binary_path", &EnvironmentSafety::mihomo_binary_path),
                    field("ssh_binary_found", &EnvironmentSafety::ssh_binary_found),
                    field("app_data_dir", &EnvironmentSafety::app_data_dir)};
}

EnvironmentSafety environment_safety_report();

}  // namespace quillon
