#include "platform/windows/system_proxy.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>

#include "platform/windows/registry.h"
#include "platform/windows/win_error.h"

namespace quillon::platform {
namespace {

constexpr const wchar_t* kProxyEnable = L"ProxyEnable";
constexpr const wchar_t* kProxyServer = L"ProxyServer";
constexpr const wchar_t* kProxyOverride = L"ProxyOverride";
constexpr const char* kReadBackMismatch = "写入后读回的值不一致";

Status write_failure(const char* value_name, const std::string& why) {
  return fail(std::string("写入 ") + value_name + " 失败: " + why);
}

Status write_enable(HKEY key, std::uint32_t enable) {
  if (const LSTATUS status = write_dword(key, kProxyEnable, enable); status != ERROR_SUCCESS)
    return write_failure("ProxyEnable", system_error_text(status));
  // The read gives an optional, so a value that cannot be read back is unequal too and counts as a
  // mismatch.
  if (read_dword(key, kProxyEnable) != enable) return write_failure("ProxyEnable", kReadBackMismatch);
  return {};
}

// A text that does not survive the trip (not valid UTF-8, say) reads back different and fails.
Status write_text_value(HKEY key, const wchar_t* name, const char* value_name, std::string_view text) {
  if (const LSTATUS status = write_text(key, name, text); status != ERROR_SUCCESS)
    return write_failure(value_name, system_error_text(status));
  if (read_text(key, name) != text) return write_failure(value_name, kReadBackMismatch);
  return {};
}

// The registry's name of each value `absent` may list.
struct ValueName {
  std::string_view listed;
  const wchar_t* name;
};
constexpr ValueName kValueNames[] = {
    {kProxyEnableName, kProxyEnable}, {kProxyServerName, kProxyServer}, {kProxyOverrideName, kProxyOverride}};

std::vector<std::string> absent_values(HKEY key) {
  std::vector<std::string> absent;
  for (const ValueName& value : kValueNames)
    if (!has_value(key, value.name)) absent.emplace_back(value.listed);
  return absent;
}

// The first option says that the settings changed, the second makes WinINet read them again. The
// results are not checked, as the values are already stored by then.
void announce_change() {
  ::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
  ::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
}

}  // namespace

RegistrySystemProxy::RegistrySystemProxy(std::wstring key_path) : key_path_(std::move(key_path)) {}

std::optional<SavedSystemProxy> RegistrySystemProxy::read() {
  const RegistryKey opened = open_user_key(key_path_, KEY_READ);
  if (!opened.key) return std::nullopt;
  const HKEY key = opened.key.get();
  return SavedSystemProxy{read_dword(key, kProxyEnable).value_or(0), read_text(key, kProxyServer).value_or(""),
                          read_text(key, kProxyOverride).value_or(""), absent_values(key)};
}

// The key is opened for writing and for reading back what was written.
Status RegistrySystemProxy::write(std::uint32_t enable, std::string_view server, std::string_view override_list) {
  const RegistryKey opened = open_user_key(key_path_, KEY_WRITE | KEY_QUERY_VALUE);
  if (!opened.key) return fail("打开系统代理注册表项失败: " + system_error_text(opened.status));
  const HKEY key = opened.key.get();
  if (auto written = write_enable(key, enable); !written) return written;
  // An empty text leaves the stored value alone: write(0, "", "") turns the proxy off and keeps
  // the server and override list for later.
  if (!server.empty())
    if (auto written = write_text_value(key, kProxyServer, "ProxyServer", server); !written) return written;
  if (!override_list.empty())
    if (auto written = write_text_value(key, kProxyOverride, "ProxyOverride", override_list); !written) return written;
  announce_change();
  return {};
}

Status RegistrySystemProxy::remove(const std::vector<std::string>& names) {
  const RegistryKey opened = open_user_key(key_path_, KEY_SET_VALUE);
  if (!opened.key) return fail("打开系统代理注册表项失败: " + system_error_text(opened.status));
  for (const ValueName& value : kValueNames) {
    if (std::find(names.begin(), names.end(), value.listed) == names.end()) continue;
    if (const LSTATUS status = delete_value(opened.key.get(), value.name); status != ERROR_SUCCESS)
      return fail("删除 " + std::string(value.listed) + " 失败: " + system_error_text(status));
  }
  announce_change();
  return {};
}

RegistrySystemProxy& windows_system_proxy() {
  static RegistrySystemProxy instance;
  return instance;
}

}  // namespace quillon::platform
