/*
 * Turns GDK's GL off through GDK_GL unless the variable is already set, and records that so a
 * launched child gets it unset again.
 */
#include "desktop/gtk/tray_gl.h"

namespace quillon::desktop::gtk {
namespace {

constexpr char kGlSetting[] = "GDK_GL";

bool& set_by_program() {
  static bool set = false;
  return set;
}

}  // namespace

void keep_gl_closed() {
  if (g_getenv(kGlSetting)) return;
  g_setenv(kGlSetting, "disable", TRUE);
  set_by_program() = true;
}

void give_gl_setting_back(GSubprocessLauncher* launcher) {
  if (set_by_program()) g_subprocess_launcher_unsetenv(launcher, kGlSetting);
}

}  // namespace quillon::desktop::gtk
