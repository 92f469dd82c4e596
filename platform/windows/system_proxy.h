#pragma once
// The system proxy on Windows: the current user's Internet Settings key (ProxyEnable REG_DWORD,
// ProxyServer and ProxyOverride REG_SZ; a value not there reads as absent), then WinINet is told
// the setting changed. Every value written is read back before the change is announced.

#include <string>

#include "platform/system_proxy_settings.h"

namespace quillon::platform {

inline constexpr const wchar_t* kInternetSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

class RegistrySystemProxy final : public SystemProxySettings {
 public:
  // `key_path` is under HKEY_CURRENT_USER; the key is opened, never created.
  explicit RegistrySystemProxy(std::wstring key_path = kInternetSettingsKey);

  std::optional<SavedSystemProxy> read() override;
  Status write(std::uint32_t enable, std::string_view server, std::string_view override_list) override;
  Status remove(const std::vector<std::string>& names) override;

 private:
  std::wstring key_path_;
};

// The user's real setting, for the whole process.
RegistrySystemProxy& windows_system_proxy();

}  // namespace quillon::platform
