// The user environment (HKCU\Environment of the test's own Wine prefix) through the shield's
// terminal takeover: the user's REG_EXPAND_SZ value comes back with its type and its bytes.
#include "platform/session_environment.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "hostnet/terminal_proxy.h"

namespace quillon::platform {
namespace {

struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  bool operator==(const RawValue&) const = default;
};

// The value as stored, without expanding it; none when missing.
std::optional<RawValue> raw(const wchar_t* name) {
  RawValue value;
  DWORD size = 4096;
  value.bytes.resize(size);
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", name, RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                     value.bytes.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  value.bytes.resize(size);
  return value;
}

void put_raw(const wchar_t* name, DWORD type, std::wstring_view text) {
  const auto* begin = reinterpret_cast<const BYTE*>(text.data());
  const std::vector<BYTE> bytes(begin, begin + (text.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(
      ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", name, type, bytes.data(), static_cast<DWORD>(bytes.size())),
      ERROR_SUCCESS);
}

TEST(UserEnvironment, TheTakeOverKeepsTheUsersTypeAndTheRestoreItsBytes) {
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", L"HTTPS_PROXY");
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", L"NO_PROXY");
  put_raw(L"HTTP_PROXY", REG_EXPAND_SZ, L"http://%PROXY_HOST%:3128");
  const auto before = raw(L"HTTP_PROXY");
  ASSERT_TRUE(before);

  SessionEnvironment& session = user_session_environment();
  auto read = session.read("HTTP_PROXY");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, (SessionValue{"http://%PROXY_HOST%:3128", REG_EXPAND_SZ}));

  wchar_t folder[MAX_PATH] = {};
  ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
  const std::filesystem::path runtime = std::filesystem::path(folder) / L"quillon-terminal-proxy-test";
  std::filesystem::remove_all(runtime);
  const TerminalProxySeams seams{&session, std::nullopt};
  auto taken = take_over_terminal_proxy(seams, runtime, 17890);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(raw(L"HTTP_PROXY")->type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(raw(L"HTTPS_PROXY")->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(*session.read("HTTPS_PROXY"),
            (std::optional<SessionValue>(SessionValue{"http://127.0.0.1:17890", REG_SZ})));
  EXPECT_EQ(*session.read("NO_PROXY"), (std::optional<SessionValue>(SessionValue{"localhost,127.0.0.1,::1", REG_SZ})));

  auto restored = restore_terminal_proxy(seams, runtime, 17890);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(raw(L"HTTP_PROXY"), before);
  EXPECT_EQ(raw(L"HTTPS_PROXY"), std::nullopt);
  EXPECT_EQ(raw(L"NO_PROXY"), std::nullopt);
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace quillon::platform
