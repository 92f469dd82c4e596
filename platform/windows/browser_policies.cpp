/*
 * Keeps one WebRTC policy value per browser in the registry. browsers() turns the table into
 * records whose target is the full key path, and read, write and remove open whatever target they
 * are handed, so a caller passes those records back unchanged. No key stays open between calls;
 * the store's only state is the path all targets start with.
 */
#include "platform/windows/browser_policies.h"

#include <windows.h>

#include "platform/windows/registry.h"
#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"

namespace quillon::platform {
namespace {

constexpr const wchar_t* kValueName = L"WebRtcIPHandlingPolicy";

struct BrowserKey {
  const char* name;
  const wchar_t* key;  // below the policies key
};

constexpr BrowserKey kBrowserKeys[] = {
    {"Chrome", L"Google\\Chrome"},
    {"Edge", L"Microsoft\\Edge"},
    {"Brave", L"BraveSoftware\\Brave-Browser"},
};

// The flag beside the text singles out a denied access, so a caller can tell it from other
// failures without parsing the message.
PolicyWriteError write_error(const std::string& prefix, LSTATUS status) {
  return {prefix + system_error_text(status), status == ERROR_ACCESS_DENIED};
}

}  // namespace

RegistryPolicyStore::RegistryPolicyStore(std::wstring policies_key) : policies_key_(std::move(policies_key)) {}

std::vector<PolicyBrowser> RegistryPolicyStore::browsers() {
  std::vector<PolicyBrowser> out;
  // With the default policies key, Edge's target becomes Software\Policies\Microsoft\Edge.
  for (const auto& browser : kBrowserKeys) out.push_back({browser.name, narrow(policies_key_ + L"\\" + browser.key)});
  return out;
}

std::optional<std::string> RegistryPolicyStore::read(const PolicyBrowser& browser) {
  const RegistryKey opened = open_user_key(widen(browser.target), KEY_READ);
  // Any failure to open reads as no policy, a denied access as much as a missing key.
  if (!opened.key) return std::nullopt;
  return read_text(opened.key.get(), kValueName);
}

PolicyWriteStatus RegistryPolicyStore::write(const PolicyBrowser& browser, std::string_view value) {
  const RegistryKey opened = create_user_key(widen(browser.target), KEY_ALL_ACCESS);
  if (!opened.key) return std::unexpected(write_error("创建 " + browser.name + " WebRTC 策略项失败: ", opened.status));
  if (const LSTATUS status = write_text(opened.key.get(), kValueName, value); status != ERROR_SUCCESS)
    return std::unexpected(write_error("写入 " + browser.name + " WebRTC 策略失败: ", status));
  return {};
}

// A key or value that is not there is already removed.
Status RegistryPolicyStore::remove(const PolicyBrowser& browser) {
  const RegistryKey opened = open_user_key(widen(browser.target), KEY_SET_VALUE);
  if (!opened.key) return opened.status == ERROR_FILE_NOT_FOUND ? Status{} : fail(system_error_text(opened.status));
  // Only the value goes; the browser's key and other policies in it stay.
  const LSTATUS status = ::RegDeleteValueW(opened.key.get(), kValueName);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return fail(system_error_text(status));
  return {};
}

RegistryPolicyStore& windows_browser_policies() {
  static RegistryPolicyStore instance;
  return instance;
}

}  // namespace quillon::platform
