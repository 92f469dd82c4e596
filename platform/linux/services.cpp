#include "platform/services.h"

#include "platform/linux/gsettings_system_proxy.h"
#include "platform/linux/managed_policy_store.h"
#include "platform/linux/timedated_time_zone.h"
#include "platform/network_inventory.h"
#include "platform/outside_services.h"

namespace quillon {

// Each seam's Linux implementation lives for the whole process; one line per seam below.
Services make_platform_services() {
  Services services;
  services.system_proxy = &platform::desktop_system_proxy();
  services.network = &platform::system_network_inventory();
  services.time_zone = &platform::system_time_zone();
  services.browser_policies = &platform::system_browser_policies();
  services.outside = &release_outside_services();
  return services;
}

}  // namespace quillon
