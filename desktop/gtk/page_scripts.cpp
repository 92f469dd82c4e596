#include "desktop/gtk/page_scripts.h"

namespace quillon::desktop::gtk {
namespace {

// The program's own page is a small script that spends its time waiting for answers, and the
// check-up window's page runs its checks once: neither gains from the JIT compilers, and without
// them a web process starts as fast and no longer loads and runs their code (about 10 MiB less).
constexpr char kJitSetting[] = "JSC_useJIT";

bool& set_by_program() {
  static bool set = false;
  return set;
}

}  // namespace

void run_page_scripts_interpreted() {
  if (g_getenv(kJitSetting)) return;
  g_setenv(kJitSetting, "false", TRUE);
  set_by_program() = true;
}

void keep_page_script_settings_from(GAppLaunchContext* context) {
  if (set_by_program()) g_app_launch_context_unsetenv(context, kJitSetting);
}

}  // namespace quillon::desktop::gtk
