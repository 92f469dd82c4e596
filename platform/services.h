#pragma once
// The platform services that commands reach through their seams. The desktop program and the
// CLI fill them with the real platform layer; tests fill them with fakes or loopback stand-ins.
// Pointers are non-owning; a null seam means the service is not available in this process.

#include <filesystem>
#include <optional>

namespace quillon {

namespace platform {
class SystemProxySettings;  // the system proxy's three values (platform/system_proxy_settings.h)
class NetworkInventory;     // listening processes of ports and VPN adapters
class TimeZoneSettings;     // the system time zone
class BrowserPolicyStore;   // the browsers' WebRTC policy
class SessionEnvironment;   // what programs started later inherit (platform/session_environment.h)
}  // namespace platform

namespace desktop {
class WindowShell;  // the desktop program's windows (desktop/window_shell.h)
}  // namespace desktop

struct OutsideServices;  // addresses of the outside web services

struct Services {
  platform::SystemProxySettings* system_proxy = nullptr;
  platform::NetworkInventory* network = nullptr;
  platform::TimeZoneSettings* time_zone = nullptr;
  platform::BrowserPolicyStore* browser_policies = nullptr;
  desktop::WindowShell* window = nullptr;
  const OutsideServices* outside = nullptr;
  platform::SessionEnvironment* session_environment = nullptr;
  // The folder whose .claude/settings.json Claude Code reads; none when it is not known.
  std::optional<std::filesystem::path> user_home = std::nullopt;
  // False on a desktop whose browsers read none of the proxy settings the system proxy seam
  // writes: the takeover is then in force for some programs only.
  bool browsers_follow_system_proxy = true;
};

// The real platform layer's services, owned by the platform layer for the life of the process.
Services make_platform_services();

}  // namespace quillon
