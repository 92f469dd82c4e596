/*
 * Moves the notice variables from the environment into process-wide slots, and from there into a
 * launcher's environment. A variable that is not set leaves its slot empty.
 */
#include "desktop/gtk/startup_notice.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace quillon::desktop::gtk {
namespace {

constexpr std::array<const char*, 2> kNoticeNames = {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};

std::array<std::optional<std::string>, kNoticeNames.size()>& taken() {
  static std::array<std::optional<std::string>, kNoticeNames.size()> notices;
  return notices;
}

}  // namespace

void take_startup_notice() {
  for (size_t i = 0; i < kNoticeNames.size(); ++i) {
    const char* value = g_getenv(kNoticeNames[i]);
    if (!value) continue;
    taken()[i] = value;
    // Once unset, neither GTK nor a child that inherits this environment sees it.
    g_unsetenv(kNoticeNames[i]);
  }
}

void hand_startup_notice(GSubprocessLauncher* launcher) {
  for (size_t i = 0; i < kNoticeNames.size(); ++i) {
    // The exchange empties the slot, so a later launcher gets nothing.
    if (auto notice = std::exchange(taken()[i], std::nullopt))
      g_subprocess_launcher_setenv(launcher, kNoticeNames[i], notice->c_str(), TRUE);
  }
}

}  // namespace quillon::desktop::gtk
