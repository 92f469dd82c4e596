#include "desktop/gtk/page_scripts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/gobject_ptr.h"

namespace quillon::desktop::gtk {
namespace {

constexpr char kJitSetting[] = "JSC_useJIT";

// The value a program started with this launch context would inherit, none when it inherits none.
std::optional<std::string> passed_on(GAppLaunchContext* context) {
  char** environment = g_app_launch_context_get_environment(context);
  const char* value = g_environ_getenv(environment, kJitSetting);
  std::optional<std::string> found = value ? std::optional<std::string>(value) : std::nullopt;
  g_strfreev(environment);
  return found;
}

// One process's whole story, in order: the setting can be made only once.
TEST(PageScripts, TheWindowsRunThemInterpretedButWhatTheyStartKeepsTheUsersSetting) {
  g_setenv(kJitSetting, "true", TRUE);
  run_page_scripts_interpreted();
  EXPECT_STREQ(g_getenv(kJitSetting), "true") << "the user's own value was replaced";
  platform::GObjectPtr<GAppLaunchContext> with_users(g_app_launch_context_new());
  keep_page_script_settings_from(with_users.get());
  EXPECT_EQ(passed_on(with_users.get()), "true") << "the user's own value was kept from the browser";

  g_unsetenv(kJitSetting);
  run_page_scripts_interpreted();
  EXPECT_STREQ(g_getenv(kJitSetting), "false");
  platform::GObjectPtr<GAppLaunchContext> with_programs(g_app_launch_context_new());
  keep_page_script_settings_from(with_programs.get());
  EXPECT_EQ(passed_on(with_programs.get()), std::nullopt) << "the browser would run without its JIT";
}

}  // namespace
}  // namespace quillon::desktop::gtk
