/*
 * Sets up the folder of a fake proxy core for tests and reads back the process id and arguments
 * that the fake leaves in files.
 */
#include "tests/shield/core_home.h"

#include <signal.h>

#include <cerrno>
#include <fstream>

#include "base/text.h"

namespace quillon::tests {
namespace fs = std::filesystem;

CoreHome::CoreHome() { fs::create_directories(runtime()); }

void CoreHome::install_core() const {
  fs::create_directories(app_data() / "bin");
  fs::create_symlink(FAKE_MIHOMO_PATH, app_data() / "bin" / "mihomo");
}

void CoreHome::behave(const std::string& mode, int log_lines) {
  mode_.reset();
  lines_.reset();
  mode_.emplace("FAKE_MIHOMO_MODE", mode);
  lines_.emplace("FAKE_MIHOMO_LOG_LINES", std::to_string(log_lines));
}

std::optional<pid_t> CoreHome::core_pid() const {
  std::ifstream in(pid_file());
  pid_t pid = 0;
  // An unfinished or empty file fails the extraction. Zero and negative ids are refused because
  // kill() would take them as process groups.
  if (in >> pid && pid > 0) return pid;
  return std::nullopt;
}

std::vector<std::string> CoreHome::core_arguments() const {
  std::vector<std::string> lines = split(read_file(args_file()), "\n");
  // Text ending in a line break splits into one extra empty piece: "a\nb\n" gives a, b and an
  // empty string. Just that one is dropped, so an empty last argument survives.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Signal 0 delivers nothing and only tests for existence. Other errors, such as EPERM, mean that
// the process is still there.
bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace quillon::tests
