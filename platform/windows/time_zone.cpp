/*
 * Reads and sets the system time zone by running tzutil and checking its exit code. Reading gives
 * no value on failure, while setting returns a message with the reason.
 */
#include "platform/windows/time_zone.h"

#include <chrono>

#include "base/text.h"
#include "platform/windows/timezone_table.h"
#include "platform/windows/tool_run.h"
#include "platform/windows/win_error.h"

namespace quillon::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTzutil = "tzutil.exe";
// tzutil answers at once; a bound keeps a hung one from holding the guard.
constexpr auto kTzutilLimit = 15s;

// A missing tool becomes an error result like a failed run, so callers make one check for both. A
// nonzero exit code is left for them to judge.
Result<ToolOutput> run_tzutil(const std::vector<std::string>& arguments) {
  const auto program = find_system_tool(kTzutil);
  if (!program) return fail(system_error_text(ERROR_FILE_NOT_FOUND));
  return run_tool(*program, arguments, kTzutilLimit);
}

}  // namespace

std::optional<std::string> TzutilTimeZone::read() {
  const auto run = run_tzutil({"/g"});
  if (!run || run->exit_code != 0) return std::nullopt;
  std::string zone = trim(utf8_lossy(run->standard_output));
  if (zone.empty()) return std::nullopt;
  return zone;
}

Status TzutilTimeZone::set(std::string_view zone) {
  const auto run = run_tzutil({"/s", std::string(zone)});
  if (!run) return fail("调用 tzutil 失败: " + run.error());
  if (run->exit_code == 0) return {};
  // When standard error is blank, the message falls back to standard output so that the reason is
  // not lost.
  const std::string error = trim(utf8_lossy(run->standard_error));
  return fail("切换 Windows 系统时区失败: " + (error.empty() ? trim(utf8_lossy(run->standard_output)) : error));
}

std::string TzutilTimeZone::zone_name_for_iana(std::string_view iana) { return windows_zone_for_iana(trim(iana)); }

TzutilTimeZone& windows_time_zone() {
  static TzutilTimeZone instance;
  return instance;
}

}  // namespace quillon::platform
