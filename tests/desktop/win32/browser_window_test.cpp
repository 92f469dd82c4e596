// The browser for the page's app window, registered the way installers do it: only under the
// user's App Paths, as a plain, a quoted and an environment-expanded path.
#include "desktop/win32/browser_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/windows/unicode.h"
#include "tests/platform/windows/test_support.h"

namespace quillon::desktop::win32 {
namespace {

// The test both writes and deletes this key, so it must not run where the user's own registration
// is to be kept.
constexpr wchar_t kEdgeAppPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

TEST(InstalledBrowser, FindsABrowserRegisteredOnlyUnderAppPaths) {
  const platform::testing::ScratchFolder folder;
  const std::filesystem::path program = folder.path() / "msedge.exe";
  platform::testing::put_file_bytes(program, "stand-in");
  // Only the REG_EXPAND_SZ row uses this variable; its path leads to the scratch file once
  // expanded.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QUILLON_STANDIN_DIR", folder.path().c_str()));
  // With a browser already present, a later success would not show that the App Paths entry was
  // used.
  ASSERT_FALSE(installed_browser()) << "the prefix already has a browser";

  struct Case {
    DWORD type;
    std::wstring value;
  };
  const Case cases[] = {
      {REG_SZ, program.wstring()},
      {REG_SZ, L"\"" + program.wstring() + L"\""},
      {REG_EXPAND_SZ, L"%QUILLON_STANDIN_DIR%\\msedge.exe"},
  };
  for (const Case& c : cases) {
    // The registry counts bytes and includes the closing null: three characters take (3 + 1) * 2 =
    // 8.
    const auto bytes = static_cast<DWORD>((c.value.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kEdgeAppPath, nullptr, c.type, c.value.c_str(), bytes),
              ERROR_SUCCESS);
    // Looked up before the key is deleted but asserted after, so a failed assertion leaves no
    // entry behind.
    const auto browser = installed_browser();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kEdgeAppPath);
    ASSERT_TRUE(browser) << platform::narrow(c.value);
    EXPECT_EQ(browser->kind, BrowserKind::edge);
    std::error_code error;
    // Compares the files themselves, so another spelling of the same path passes. With the error
    // argument, a missing file gives false instead of an exception.
    EXPECT_TRUE(std::filesystem::equivalent(browser->program, program, error)) << platform::path_text(browser->program);
  }
}

}  // namespace
}  // namespace quillon::desktop::win32
