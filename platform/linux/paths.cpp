#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/text.h"

namespace quillon::platform {
namespace fs = std::filesystem;

namespace {
// An empty or relative value counts as unset, so the result does not depend on the current folder.
std::optional<fs::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}
}  // namespace

std::optional<fs::path> local_app_data_dir() {
  if (auto xdg = absolute_env_path("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> user_home_dir() { return absolute_env_path("HOME"); }

std::optional<fs::path> own_executable_path() {
  std::error_code ec;
  // The kernel keeps this link to the running program, whatever argv[0] says.
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<fs::path> current_dir() {
  std::error_code ec;
  fs::path path = fs::current_path(ec);
  if (ec) return std::nullopt;
  return path;
}

std::string program_file_name(std::string_view stem) { return std::string(stem); }

std::string_view program_suffix() { return ""; }

std::optional<fs::path> find_program_on_path(std::string_view file_name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  for (const std::string& dir : split(path, ":")) {
    // Shells take an empty PATH entry as the current folder; here it is skipped.
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / file_name;
    std::error_code ec;
    // Folders can carry the execute bit too, so the file type is checked as well.
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace quillon::platform
