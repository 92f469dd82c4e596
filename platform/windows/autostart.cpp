/*
 * Turns the program's start at log-in on and off through one registry value of the current user.
 * No state is kept here: each call opens the key afresh with just the right it needs, and the
 * value's presence is the answer. Switching on writes the present executable's path, so doing it
 * again after a move refreshes the entry.
 */
#include "platform/autostart.h"

#include <windows.h>

#include <string>

#include "platform/paths.h"
#include "platform/windows/registry.h"
#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"

namespace quillon::platform {
namespace {

constexpr std::wstring_view kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"quillon";

}  // namespace

// The log-in entry is the program's value under the user's Run key.
Result<bool> autostart_enabled() {
  const RegistryKey run = open_user_key(kRunKey, KEY_QUERY_VALUE);
  if (!run.key) {
    if (run.status == ERROR_FILE_NOT_FOUND) return false;
    return fail("读取开机自启动设置失败: " + system_error_text(static_cast<DWORD>(run.status)));
  }
  // Only presence counts: an entry holding another path still reads as on.
  return read_text(run.key.get(), kValueName).has_value();
}

Status set_autostart(bool enabled) {
  if (!enabled) {
    const RegistryKey run = open_user_key(kRunKey, KEY_SET_VALUE);
    if (!run.key) {
      if (run.status == ERROR_FILE_NOT_FOUND) return {};
      return fail("关闭开机自启动失败: " + system_error_text(static_cast<DWORD>(run.status)));
    }
    const LSTATUS removed = ::RegDeleteValueW(run.key.get(), kValueName);
    // A value already gone counts as success, so switching off twice succeeds.
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
      return fail("关闭开机自启动失败: " + system_error_text(static_cast<DWORD>(removed)));
    return {};
  }
  const auto program = own_executable_path();
  if (!program) return fail("开启开机自启动失败: " + last_error_text());
  const RegistryKey run = create_user_key(kRunKey, KEY_SET_VALUE);
  if (!run.key) return fail("开启开机自启动失败: " + system_error_text(static_cast<DWORD>(run.status)));
  // The quotes keep a path with blanks, such as C:\Program Files\x.exe, one token.
  const LSTATUS written = write_text(run.key.get(), kValueName, "\"" + path_text(*program) + "\"");
  if (written != ERROR_SUCCESS) return fail("开启开机自启动失败: " + system_error_text(static_cast<DWORD>(written)));
  return {};
}

}  // namespace quillon::platform
