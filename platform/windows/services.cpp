#include "platform/services.h"

#include "platform/network_inventory.h"
#include "platform/program_outside_services.h"
#include "platform/paths.h"
#include "platform/session_environment.h"
#include "platform/windows/browser_policies.h"
#include "platform/windows/system_proxy.h"
#include "platform/windows/time_zone.h"

namespace quillon {

// Each seam's Windows implementation lives for the whole process; one line per seam below.
Services make_platform_services() {
  Services services;
  services.system_proxy = &platform::windows_system_proxy();
  services.network = &platform::system_network_inventory();
  services.time_zone = &platform::windows_time_zone();
  services.browser_policies = &platform::windows_browser_policies();
  services.outside = &program_outside_services();
  services.session_environment = &platform::user_session_environment();
  services.user_home = platform::user_home_dir();
  return services;
}

}  // namespace quillon
