/*
 * Switches the program's autostart entry off, on twice and off again in the current user's Run
 * registry key, and checks the stored value in between. A second, unrelated value stands beside it
 * to show that other entries are left alone.
 */
#include "platform/autostart.h"

#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace quillon::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Gives a value only if it is a string that fits the buffer; a missing name, another type or a
// longer text all give nullopt. RegGetValueW ends the string with a null, so the buffer can be
// used as it is.
std::optional<std::wstring> run_value(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD size = sizeof buffer;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

TEST(WindowsAutostart, TheRunValueComesAndGoesBesideTheUsersOwn) {
  const std::wstring other = L"\"C:\\Tools\\other.exe\" --tray";
  // The size is in bytes and includes the final null: 27 characters give (27 + 1) * 2 = 56.
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Other", REG_SZ, other.c_str(),
                              static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);

  ASSERT_TRUE(set_autostart(false)) << "removing a missing entry is no failure";
  EXPECT_EQ(autostart_enabled(), Result<bool>(false));

  ASSERT_TRUE(set_autostart(true));
  EXPECT_EQ(autostart_enabled(), Result<bool>(true));
  // The quotes keep a path with spaces together as one program name.
  EXPECT_EQ(run_value(L"quillon"), L"\"" + own_executable_path()->wstring() + L"\"");
  ASSERT_TRUE(set_autostart(true)) << "switching on twice";

  ASSERT_TRUE(set_autostart(false));
  EXPECT_EQ(autostart_enabled(), Result<bool>(false));
  EXPECT_EQ(run_value(L"quillon"), std::nullopt);
  EXPECT_EQ(run_value(L"Other"), other);
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Other");
}

}  // namespace
}  // namespace quillon::platform
