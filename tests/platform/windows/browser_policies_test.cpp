/*
 * Exercises the registry-backed policy store on real keys under HKEY_CURRENT_USER, rooted at a
 * scratch key so that the user's own policies stay untouched. Raw registry calls in the fixture
 * set up or inspect the keys, and the results are compared with what the store's read, write and
 * remove report, so the store is not checked only against itself. The tests pick browsers by
 * position in the store's list, and the first test pins that order.
 */
#include "platform/windows/browser_policies.h"

#include <gtest/gtest.h>

#include "platform/windows/unicode.h"
#include "test_support.h"

namespace quillon::platform {
namespace {

using testing::ScratchKey;

constexpr const char* kProtected = "disable_non_proxied_udp";

class BrowserPolicyRegistryTest : public ::testing::Test {
 protected:
  std::wstring key_of(const char* browser_name) {
    for (const auto& browser : store.browsers())
      if (browser.name == browser_name) return widen(browser.target);
    return {};
  }

  void put_text(const std::wstring& key_path, const wchar_t* name, std::wstring_view text) {
    // The size is in bytes and includes the terminating null, so L"x" is stored as (1 + 1) * 2 = 4
    // bytes. The text must therefore come from a null-terminated string, as the literals here do.
    // The call also creates the key when it is absent.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key_path.c_str(), name, REG_SZ, text.data(),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  std::optional<std::wstring> text_of(const std::wstring& key_path, const wchar_t* name) {
    wchar_t buffer[256];
    DWORD size = sizeof buffer;
    // A missing key, a missing value, a value that is not REG_SZ and a text too long for the
    // buffer all end as nullopt. On success RegGetValueW guarantees the terminating null that the
    // conversion below relies on.
    if (::RegGetValueW(HKEY_CURRENT_USER, key_path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(buffer);
  }

  static bool key_exists(const std::wstring& key_path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
  }

  // Must stay declared before the store, whose initializer takes its path.
  ScratchKey policies;
  RegistryPolicyStore store{policies.path()};
};

TEST_F(BrowserPolicyRegistryTest, ListsTheThreeBrowsersUnderThePoliciesKey) {
  const std::string root = narrow(policies.path());
  const auto browsers = store.browsers();
  ASSERT_EQ(browsers.size(), 3u);
  EXPECT_EQ(browsers[0].name, "Chrome");
  EXPECT_EQ(browsers[0].target, root + "\\Google\\Chrome");
  EXPECT_EQ(browsers[1].name, "Edge");
  EXPECT_EQ(browsers[1].target, root + "\\Microsoft\\Edge");
  EXPECT_EQ(browsers[2].name, "Brave");
  EXPECT_EQ(browsers[2].target, root + "\\BraveSoftware\\Brave-Browser");
  // A default-constructed store points at the real policies path, so only its list is looked at
  // and nothing is written.
  EXPECT_EQ(RegistryPolicyStore().browsers()[0].target, "Software\\Policies\\Google\\Chrome");
}

TEST_F(BrowserPolicyRegistryTest, WritingCreatesEachKeyAndStoresText) {
  for (const auto& browser : store.browsers()) {
    SCOPED_TRACE(browser.name);
    EXPECT_FALSE(key_exists(widen(browser.target)));
    EXPECT_EQ(store.read(browser), std::nullopt);
    ASSERT_TRUE(store.write(browser, kProtected));
    EXPECT_EQ(text_of(widen(browser.target), L"WebRtcIPHandlingPolicy"), L"disable_non_proxied_udp");
    EXPECT_EQ(store.read(browser), kProtected);
  }
}

TEST_F(BrowserPolicyRegistryTest, ReadsAValueSetBeforeUs) {
  const auto browsers = store.browsers();
  put_text(key_of("Edge"), L"WebRtcIPHandlingPolicy", L"default_public_interface_only");
  EXPECT_EQ(store.read(browsers[1]), "default_public_interface_only");
  EXPECT_EQ(store.read(browsers[0]), std::nullopt);
  // A number under the very name the store reads: a value of the wrong type has to look the same
  // as no value.
  const DWORD number = 1;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key_of("Brave").c_str(), L"WebRtcIPHandlingPolicy", REG_DWORD, &number,
                              sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(store.read(browsers[2]), std::nullopt) << "a value that is not text does not read";
}

// The user's (or an administrator's) other policies in the same key survive our write and removal.
TEST_F(BrowserPolicyRegistryTest, OtherPoliciesAreLeftAlone) {
  const auto chrome = store.browsers()[0];
  put_text(key_of("Chrome"), L"HomepageLocation", L"http://127.0.0.5/");
  ASSERT_TRUE(store.write(chrome, kProtected));
  ASSERT_TRUE(store.remove(chrome));
  EXPECT_EQ(store.read(chrome), std::nullopt);
  EXPECT_TRUE(key_exists(key_of("Chrome"))) << "the key stays";
  EXPECT_EQ(text_of(key_of("Chrome"), L"HomepageLocation"), L"http://127.0.0.5/");
}

TEST_F(BrowserPolicyRegistryTest, RemovingWhatIsNotThereSucceeds) {
  const auto brave = store.browsers()[2];
  // The first removal finds no key. put_text then creates the key with an unrelated value, so the
  // second one gets as far as looking for the value itself.
  EXPECT_TRUE(store.remove(brave)) << "no key";
  put_text(key_of("Brave"), L"Other", L"x");
  EXPECT_TRUE(store.remove(brave)) << "no value";
}

}  // namespace
}  // namespace quillon::platform
