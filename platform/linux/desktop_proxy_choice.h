#pragma once
// Which desktop proxy setting browsers follow in a session, from XDG_CURRENT_DESKTOP (a
// colon-separated list of desktop names, most specific first).

#include <string_view>

namespace quillon::platform {

enum class DesktopProxySetting {
  gnome,  // GSettings org.gnome.system.proxy
  kde,    // kioslaverc [Proxy Settings]
  none,   // a desktop whose browsers follow neither: only the environment's proxy variables
};

// An empty or unset value (no desktop session, e.g. a service or a test) keeps GSettings.
DesktopProxySetting proxy_setting_for_desktop(std::string_view xdg_current_desktop);

}  // namespace quillon::platform
