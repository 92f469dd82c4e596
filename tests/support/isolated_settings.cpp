// Compiled into the system proxy tests: before GLib reads its environment, every GSettings use of
// this process goes to a keyfile in a private folder, never to the desktop's real settings.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& private_config_dir() {
  static std::string dir = "/tmp/quillon-settings-XXXXXX";
  return dir;
}

const bool settings_isolated = [] {
  if (::mkdtemp(private_config_dir().data())) {
    ::setenv("XDG_CONFIG_HOME", private_config_dir().c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(private_config_dir(), ignored);
    });
  }
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  return true;
}();

}  // namespace
