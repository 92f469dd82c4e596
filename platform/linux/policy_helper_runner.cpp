/*
 * Starts the helper through pkexec, polls it until it ends or the time runs out, and turns its
 * exit status into a sentence for the user. Each failure text starts with the same prefix.
 */
#include "platform/linux/policy_helper_runner.h"

#include <chrono>
#include <thread>

#include "platform/child_process.h"
#include "platform/paths.h"

namespace quillon::platform {
namespace {

// pkexec's own exit codes; anything else is the helper's.
constexpr std::uint32_t kPkexecDismissed = 126;
constexpr std::uint32_t kPkexecNotAuthorized = 127;
// The status the helper returns from its usage function. Its status 1, a refusal by the system,
// falls to the default sentence below.
constexpr std::uint32_t kHelperUsage = 2;
// Long enough for the user to read the password prompt and answer it.
constexpr auto kAnswerTime = std::chrono::minutes(3);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

constexpr std::string_view kPrefix = "设置浏览器 WebRTC 策略失败: ";

std::string sentence_for(const ExitStatus& status) {
  // A signal's value is not an exit code, so it must not reach the switch.
  if (status.kind == ExitStatus::Kind::signal) return "授权程序被中断，策略未改动";
  switch (status.value) {
    case kPkexecDismissed:
      return "授权已取消，策略未改动";
    case kPkexecNotAuthorized:
      return "系统没有授权（密码未通过、未输入或没有可以询问密码的授权程序），策略未改动";
    case kHelperUsage:
      return "策略助手不接受这个请求，策略未改动";
    default:
      return "策略助手未能写入策略文件 (exit " + std::to_string(status.value) + ")";
  }
}

}  // namespace

Status run_policy_helper(const std::filesystem::path& helper, std::string_view action, std::string_view browser_key) {
  const auto pkexec = find_program_on_path("pkexec");
  if (!pkexec) return fail(std::string(kPrefix) + "找不到 pkexec（polkit），无法请求管理员授权");
  // pkexec takes the program first, then that program's arguments, so the helper sees exactly the
  // action and the browser key.
  auto child = launch_hidden({*pkexec, {helper.string(), std::string(action), std::string(browser_key)}, std::nullopt});
  if (!child) return fail(std::string(kPrefix) + child.error());
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  while (std::chrono::steady_clock::now() < deadline) {
    auto status = (*child)->try_wait();
    if (!status) return fail(std::string(kPrefix) + status.error());
    if (*status) {
      // A default status stands for success.
      if (**status == ExitStatus{}) return {};
      return fail(std::string(kPrefix) + sentence_for(**status));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  (*child)->terminate_and_wait();
  return fail(std::string(kPrefix) + "等待授权超时，策略未改动");
}

}  // namespace quillon::platform
