#include "platform/services.h"

#include <cstdlib>

#include "platform/linux/desktop_proxy_choice.h"
#include "platform/linux/gsettings_system_proxy.h"
#include "platform/linux/kioslaverc_system_proxy.h"
#include "platform/linux/managed_policy_store.h"
#include "platform/linux/timedated_time_zone.h"
#include "platform/network_inventory.h"
#include "platform/program_outside_services.h"
#include "platform/paths.h"
#include "platform/session_environment.h"

namespace quillon {
namespace {

platform::DesktopProxySetting session_proxy_setting() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return platform::proxy_setting_for_desktop(desktop ? desktop : "");
}

// The session's own proxy setting; on a desktop that follows neither, GNOME's is still kept so
// programs that read it on their own (Firefox) follow the shield.
platform::SystemProxySettings& session_system_proxy(platform::DesktopProxySetting setting) {
  if (setting == platform::DesktopProxySetting::kde) return platform::kde_system_proxy();
  return platform::desktop_system_proxy();
}

}  // namespace

// Each seam's Linux implementation lives for the whole process; one line per seam below.
Services make_platform_services() {
  const platform::DesktopProxySetting setting = session_proxy_setting();
  Services services;
  services.system_proxy = &session_system_proxy(setting);
  services.browsers_follow_system_proxy = setting != platform::DesktopProxySetting::none;
  services.network = &platform::system_network_inventory();
  services.time_zone = &platform::system_time_zone();
  services.browser_policies = &platform::system_browser_policies();
  services.outside = &program_outside_services();
  services.session_environment = &platform::user_session_environment();
  services.user_home = platform::user_home_dir();
  return services;
}

}  // namespace quillon
