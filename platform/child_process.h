#pragma once
// A child process started hidden by this program. Dropping the handle only releases it; the
// process keeps running (though it never outlives this program, see launch_hidden).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillon::platform {

struct ExitStatus {
  enum class Kind { code, signal } kind = Kind::code;
  std::uint32_t value = 0;
  bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Without waiting: the exit status when the process has ended, none while it runs,
  // or the system's error text when the question itself fails.
  virtual Result<std::optional<ExitStatus>> try_wait() = 0;
  // Asks the process to end (SIGTERM on Linux), waits for it (killing it after a grace of two
  // seconds) and reaps it. Never fails and always returns; does nothing once the process has ended.
  virtual void terminate_and_wait() = 0;
};

using ProcessHandle = std::unique_ptr<ChildProcess>;

struct LaunchRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  // Standard output and standard error go to this file (created or emptied); when it cannot be
  // opened, or when none is given, both are discarded.
  std::optional<std::filesystem::path> log_file;
};

// Starts the program hidden (no console window); it inherits our standard input and none of our
// other open files. The child is killed when this program ends, however it ends. The error is the
// system's text.
Result<ProcessHandle> launch_hidden(const LaunchRequest& request);

}  // namespace quillon::platform
