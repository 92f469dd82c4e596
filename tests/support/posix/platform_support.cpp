/*
 * Supplies the Linux side of the test helpers: temporary folders, environment variables and
 * platform names. The application data setting is simply the variable XDG_DATA_HOME, read and
 * written through the two environment functions.
 */
#include "tests/support/platform_support.h"

#include <cstdlib>
#include <stdexcept>

namespace quillon::tests {
namespace fs = std::filesystem;

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "quillon-test-XXXXXX").string();
  // mkdtemp replaces the X letters in place, so pattern then holds the real folder name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // A variable that is set but empty gives an empty string, not none.
  if (!value) return std::nullopt;
  return value;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

std::optional<std::string> local_app_data_setting() { return environment_variable("XDG_DATA_HOME"); }

void set_local_app_data_setting(const std::optional<std::string>& value) {
  set_environment_variable("XDG_DATA_HOME", value);
}

bool environment_names_ignore_case() { return false; }

std::string expected_os_name() { return "linux"; }

std::string expected_core_program_name() { return "mihomo"; }

}  // namespace quillon::tests
