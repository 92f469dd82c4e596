#pragma once
// The system proxy on a Linux desktop: GSettings schema org.gnome.system.proxy.
//   ProxyEnable   <-> mode: "manual" reads as 1, anything else as 0; 1 writes "manual", 0 "none"
//   ProxyServer   <-> host and port of the http, https and socks child schemas
//   ProxyOverride <-> ignore-hosts, joined with ";"
// When the schema is not installed the setting cannot be opened: reading answers none and
// writing fails with the open error.

#include <gio/gio.h>

#include <mutex>

#include "platform/system_proxy_settings.h"

namespace quillon::platform {

class GsettingsSystemProxy final : public SystemProxySettings {
 public:
  // Null: the process's default GSettings backend (what the desktop uses). A keyfile backend's
  // file is opened again on this setting's own main context (see the source for why).
  explicit GsettingsSystemProxy(GSettingsBackend* backend = nullptr);
  ~GsettingsSystemProxy() override;
  GsettingsSystemProxy(const GsettingsSystemProxy&) = delete;
  GsettingsSystemProxy& operator=(const GsettingsSystemProxy&) = delete;

  std::optional<SavedSystemProxy> read() override;
  Status write(std::uint32_t enable, std::string_view server, std::string_view override_list) override;

 private:
  GMainContext* context_;  // where the backend's own change reports wait until a read or write
  GSettingsBackend* backend_;
  std::mutex mutex_;
};

// The desktop's system proxy (default GSettings backend), for the whole process.
GsettingsSystemProxy& desktop_system_proxy();

}  // namespace quillon::platform
