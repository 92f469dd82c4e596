/*
 * Starts a hidden child process and hands back an object that watches and stops it. launch_hidden
 * opens the streams, spawns, and moves the process handle into a WindowsChild, which owns it from
 * then on. try_wait does not block, and the stop path uses it too, to record the ending. Once an
 * exit status is stored, later calls answer from it.
 */
#include "platform/child_process.h"

#include <windows.h>

#include "platform/windows/console_stop.h"
#include "platform/windows/hidden_spawn.h"
#include "platform/windows/win_error.h"

namespace quillon::platform {
namespace {

constexpr DWORD kPoliteStopGraceMs = 2000;
constexpr DWORD kHardStopWaitMs = 5000;

class WindowsChild final : public ChildProcess {
 public:
  explicit WindowsChild(SpawnedProcess spawned) : process_(std::move(spawned.process)), id_(spawned.id) {}

  Result<std::optional<ExitStatus>> try_wait() override {
    if (exit_) return exit_;
    // The wait comes before the exit code because a running process reports 259 (STILL_ACTIVE),
    // which a finished one may also return.
    const DWORD state = ::WaitForSingleObject(process_.get(), 0);
    if (state == WAIT_TIMEOUT) return std::optional<ExitStatus>{};
    if (state != WAIT_OBJECT_0) return fail(last_error_text());
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return fail(last_error_text());
    exit_ = ExitStatus{ExitStatus::Kind::code, code};
    return exit_;
  }

  void terminate_and_wait() override {
    if (has_ended()) return;
    // If the polite request cannot be made, or 2 s pass without an end, the process is killed with
    // exit code 1; the two waits add up to 7 s at most.
    if (ask_console_program_to_stop(id_) &&
        ::WaitForSingleObject(process_.get(), kPoliteStopGraceMs) == WAIT_OBJECT_0) {
      (void)try_wait();
      return;
    }
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), kHardStopWaitMs);
    (void)try_wait();
  }

 private:
  bool has_ended() {
    auto state = try_wait();
    return !state || state->has_value();
  }

  UniqueHandle process_;
  DWORD id_;
  std::optional<ExitStatus> exit_;
};

// The log file for both output streams, created or emptied; the NUL device when it cannot be opened.
UniqueHandle open_output(const std::optional<std::filesystem::path>& log_file) {
  if (log_file) {
    // TRUE makes the handle inheritable, so that the child can use it.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    UniqueHandle file(::CreateFileW(log_file->c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return file;
  }
  return open_null_device(GENERIC_WRITE);
}

}  // namespace

Result<ProcessHandle> launch_hidden(const LaunchRequest& request) {
  const UniqueHandle input = inheritable_standard_input();
  const UniqueHandle output = open_output(request.log_file);
  if (!output) return fail(last_error_text());
  // Output and errors share one handle and so one file position; neither overwrites the other.
  auto spawned = spawn_hidden(request.program, request.arguments, {input.get(), output.get(), output.get()});
  if (!spawned) return fail(spawned.error());
  return ProcessHandle(std::make_unique<WindowsChild>(std::move(*spawned)));
}

}  // namespace quillon::platform
