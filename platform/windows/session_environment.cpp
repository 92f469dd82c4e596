#include "platform/session_environment.h"

#include <windows.h>

#include "platform/windows/registry.h"
#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"

namespace quillon::platform {
namespace {

constexpr std::wstring_view kEnvironmentKey = L"Environment";
// A window that does not answer the broadcast within this time is passed over.
constexpr UINT kBroadcastTimeoutMs = 3000;

class WindowsSessionEnvironment final : public SessionEnvironment {
 public:
  Result<std::optional<SessionValue>> read(std::string_view name) override {
    const RegistryKey key = open_user_key(kEnvironmentKey, KEY_QUERY_VALUE);
    if (key.status == ERROR_FILE_NOT_FOUND) return std::optional<SessionValue>();
    if (key.status != ERROR_SUCCESS) return fail("打开 HKCU\\Environment 失败: " + system_error_text(key.status));
    const std::wstring wide = widen(name);
    const auto value = read_typed_text(key.key.get(), wide.c_str());
    if (!value) return std::optional<SessionValue>();
    return std::optional<SessionValue>(SessionValue{value->text, value->type});
  }

  Status write(std::string_view name, const SessionValue& value) override {
    const RegistryKey key = create_user_key(kEnvironmentKey, KEY_SET_VALUE);
    if (key.status != ERROR_SUCCESS) return fail("打开 HKCU\\Environment 失败: " + system_error_text(key.status));
    const DWORD type = value.kind == REG_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ;
    const std::wstring wide = widen(name);
    if (const LSTATUS status = write_typed_text(key.key.get(), wide.c_str(), value.text, type); status != ERROR_SUCCESS)
      return fail("写入 " + std::string(name) + " 失败: " + system_error_text(status));
    return {};
  }

  Status put_back(std::string_view name, const SessionValue& earlier) override { return write(name, earlier); }

  Status remove(std::string_view name) override {
    const RegistryKey key = open_user_key(kEnvironmentKey, KEY_SET_VALUE);
    if (key.status == ERROR_FILE_NOT_FOUND) return {};
    if (key.status != ERROR_SUCCESS) return fail("打开 HKCU\\Environment 失败: " + system_error_text(key.status));
    const std::wstring wide = widen(name);
    const LSTATUS status = ::RegDeleteValueW(key.key.get(), wide.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return fail("删除 " + std::string(name) + " 失败: " + system_error_text(status));
    return {};
  }

  // Explorer and the programs that listen pick up the new user environment for what they start.
  Status announce() override {
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                          SMTO_ABORTIFHUNG, kBroadcastTimeoutMs, &answer);
    return {};
  }
};

}  // namespace

SessionEnvironment& user_session_environment() {
  static WindowsSessionEnvironment environment;
  return environment;
}

}  // namespace quillon::platform
