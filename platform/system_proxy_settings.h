#pragma once
// The system proxy as three values: whether it is on, the proxy address text and the bypass list
// (Windows: ProxyEnable / ProxyServer / ProxyOverride; Linux: GSettings org.gnome.system.proxy).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace quillon::platform {

// The on/off value of GNOME's automatic mode (a proxy auto-config address): no manual proxy is in
// force then, whatever hosts are stored beside it. Windows writes only 0 and 1.
inline constexpr std::uint32_t kAutomaticProxyMode = 2;

// The names of the three values, as `absent` lists them.
inline constexpr std::string_view kProxyEnableName = "ProxyEnable";
inline constexpr std::string_view kProxyServerName = "ProxyServer";
inline constexpr std::string_view kProxyOverrideName = "ProxyOverride";

struct SavedSystemProxy {
  std::uint32_t proxy_enable = 0;
  std::string proxy_server;
  std::string proxy_override;
  // The values that were not there at all (each read as 0 or empty above), in the order above; a
  // restore deletes them again. A setting whose values always exist never lists any.
  std::vector<std::string> absent{};
  bool operator==(const SavedSystemProxy&) const = default;
};

// Its JSON form is the backup file prev_sysproxy.json. A backup written before `absent` existed
// reads as one with every value present.
constexpr auto json_fields(std::type_identity<SavedSystemProxy>) {
  return std::tuple{required("proxy_enable", &SavedSystemProxy::proxy_enable),
                    required("proxy_server", &SavedSystemProxy::proxy_server),
                    required("proxy_override", &SavedSystemProxy::proxy_override),
                    field("absent", &SavedSystemProxy::absent)};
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
  // Deletes the named values (see `absent`; unknown names and values already gone are passed
  // over), then tells the system the setting changed. Fails with "删除 ProxyServer 失败: …".
  // A setting whose values always exist (GSettings keys) has nothing to delete.
  virtual Status remove(const std::vector<std::string>& names) {
    (void)names;
    return {};
  }
};

}  // namespace quillon::platform
