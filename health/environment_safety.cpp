/*
 * Gathers the platform name, safe mode, core program and data folder into one report, looking each
 * up anew on every call.
 */
#include "health/environment_safety.h"

#include "base/text.h"
#include "core/safe_mode.h"
#include "platform/os.h"
#include "profile/store.h"
#include "shield/mihomo_process.h"

namespace quillon {

EnvironmentSafety environment_safety_report() {
  const auto program = locate_mihomo_program();
  const std::string data_dir = utf8_lossy(app_data_dir().string());
  // Read once, so that the flag and the reason text in the report cannot disagree.
  const bool safe_mode = is_safe_mode();

  EnvironmentSafety report;
  report.os = std::string(platform::os_name());
  report.safe_mode = safe_mode;
  report.reason = std::string(safe_mode ? kSafeModeReason : kStandaloneReason);
  report.mihomo_binary_found = program.has_value();
  if (program) report.mihomo_binary_path = utf8_lossy(program->string());
  report.app_data_dir = data_dir;
  return report;
}

}  // namespace quillon
