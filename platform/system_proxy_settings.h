#pragma once
// The system proxy as three values: whether it is on, the proxy address text and the bypass list
// (Windows: ProxyEnable / ProxyServer / ProxyOverride; Linux: GSettings org.gnome.system.proxy).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace quillon::platform {

// The on/off value of GNOME's automatic mode (a proxy auto-config address): no manual proxy is in
// force then, whatever hosts are stored beside it. Windows writes only 0 and 1.
inline constexpr std::uint32_t kAutomaticProxyMode = 2;

struct SavedSystemProxy {
  std::uint32_t proxy_enable = 0;
  std::string proxy_server;
  std::string proxy_override;
  bool operator==(const SavedSystemProxy&) const = default;
};

// Its JSON form is the backup file prev_sysproxy.json.
constexpr auto json_fields(std::type_identity<SavedSystemProxy>) {
  return std::tuple{required("proxy_enable", &SavedSystemProxy::proxy_enable),
                    required("proxy_server", &SavedSystemProxy::proxy_server),
                    required("proxy_override", &SavedSystemProxy::proxy_override)};
}

class SystemProxySettings {
 public:
  virtual ~SystemProxySettings() = default;
  // The present values, or none when the setting cannot be opened for reading. Missing or
  // unreadable values read as 0 or empty text.
  virtual std::optional<SavedSystemProxy> read() = 0;
  // Writes enable, then server (only when not empty), then override (only when not empty), then
  // tells the system the setting changed. Stops at the first failure with its error text
  // ("打开系统代理注册表项失败: ", "写入 ProxyEnable 失败: ", … followed by the system's text).
  virtual Status write(std::uint32_t enable, std::string_view server, std::string_view override_list) = 0;
};

}  // namespace quillon::platform
