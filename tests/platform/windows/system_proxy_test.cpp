#include "platform/windows/system_proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/windows/unicode.h"
#include "test_support.h"

namespace quillon::platform {
namespace {

using testing::ScratchKey;

constexpr const char* kOurBypass =
    "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;172.24.*;"
    "172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;192.168.*;<local>";

// The default, REG_NONE with no bytes, is also what a failed read gives; tests compare the type
// with REG_NONE to show that a value is absent.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

class SystemProxyRegistryTest : public ::testing::Test {
 protected:
  // Accepts a value of any type and leaves %NAME% parts of expandable text as they are. A missing
  // value, or one that does not fit into the 4096 bytes, gives the default RawValue.
  RawValue raw(const wchar_t* name) {
    RawValue value;
    DWORD size = 4096;
    value.bytes.resize(size);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.path().c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                       value.bytes.data(), &size) != ERROR_SUCCESS)
      return {};
    // The call has replaced `size` with the number of bytes it delivered, so this cuts off the
    // unused rest of the buffer.
    value.bytes.resize(size);
    return value;
  }

  // Returns void because ASSERT_EQ can only be used in a function that does.
  void put_raw(const wchar_t* name, DWORD type, const std::vector<BYTE>& bytes) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.path().c_str(), name, type, bytes.data(),
                                static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  // Adds no NUL of its own: a caller who wants one stored counts it in the view. L"1" with length
  // 2 gives the four bytes 31 00 00 00, while a plain literal ends at its last character.
  static std::vector<BYTE> utf16_bytes(std::wstring_view text) {
    const auto* begin = reinterpret_cast<const BYTE*>(text.data());
    return {begin, begin + text.size() * sizeof(wchar_t)};
  }

  // Must be declared before `proxy`, which is built from its path.
  ScratchKey key;
  RegistrySystemProxy proxy{key.path()};
};

// Settings users really have, each written and read back, and stored exactly as Windows stores
// them: a 4-byte REG_DWORD and UTF-16 REG_SZ texts with their terminating NUL.
TEST_F(SystemProxyRegistryTest, RealSettingsRoundTripByteExact) {
  // The cases share one key, so each write has to replace what the one before left, with the
  // enable value going from 1 to 0 and back. The last case checks that Chinese text survives the
  // way from UTF-8 to UTF-16 and back.
  const SavedSystemProxy cases[] = {
      {1, "127.0.0.5:8080", "localhost;127.*;<local>"},
      {0, "127.0.0.5:3128", "<local>"},
      {1, "http=a:1;https=b:2;socks=c:3", "*.corp.example;<local>"},
      {1, "127.0.0.1:17890", kOurBypass},
      {1, "代理.例子:8080", "内网.例子;<local>"},
  };
  for (const SavedSystemProxy& setting : cases) {
    SCOPED_TRACE(setting.proxy_server);
    ASSERT_TRUE(proxy.write(setting.proxy_enable, setting.proxy_server, setting.proxy_override));
    EXPECT_EQ(proxy.read(), setting);

    const RawValue enable = raw(L"ProxyEnable");
    EXPECT_EQ(enable.type, static_cast<DWORD>(REG_DWORD));
    // A REG_DWORD is stored with its lowest byte first, so 1 appears as 01 00 00 00.
    EXPECT_EQ(enable.bytes, (std::vector<BYTE>{static_cast<BYTE>(setting.proxy_enable), 0, 0, 0}));
    for (const auto& [name, text] :
         {std::pair{L"ProxyServer", setting.proxy_server}, std::pair{L"ProxyOverride", setting.proxy_override}}) {
      const RawValue stored = raw(name);
      EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
      // The extra character is the terminating NUL: `<local>` has 7 characters and is stored as 8
      // * 2 = 16 bytes. The widened temporaries live until the end of this statement, so the view
      // stays valid during the call.
      EXPECT_EQ(stored.bytes, utf16_bytes(std::wstring_view(widen(text).c_str(), widen(text).size() + 1)));
    }
  }
}

TEST_F(SystemProxyRegistryTest, EmptyTextsLeaveTheirValuesAlone) {
  ASSERT_TRUE(proxy.write(1, "127.0.0.5:8080", "<local>"));
  // Only the enable value changes here, from 1 to 0; an empty text means "keep what is stored",
  // not "clear it".
  ASSERT_TRUE(proxy.write(0, "", ""));
  EXPECT_EQ(proxy.read(), (SavedSystemProxy{0, "127.0.0.5:8080", "<local>"}));
}

TEST_F(SystemProxyRegistryTest, MissingValuesReadAsZeroAndEmptyAndAbsent) {
  EXPECT_EQ(proxy.read(), (SavedSystemProxy{0, "", "", {"ProxyEnable", "ProxyServer", "ProxyOverride"}}));
  ASSERT_TRUE(proxy.write(0, "", ""));
  EXPECT_EQ(proxy.read(), (SavedSystemProxy{0, "", "", {"ProxyServer", "ProxyOverride"}}));
  EXPECT_EQ(raw(L"ProxyServer").type, static_cast<DWORD>(REG_NONE)) << "an empty text is never written";
  // Present but empty is not absent.
  put_raw(L"ProxyOverride", REG_SZ, utf16_bytes(std::wstring_view(L"", 1)));
  EXPECT_EQ(proxy.read(), (SavedSystemProxy{0, "", "", {"ProxyServer"}}));
}

// Each set of values removed leaves exactly the others; a missing key is an error, never made.
TEST_F(SystemProxyRegistryTest, RemovedValuesAreGoneAndTheOthersStay) {
  struct Case {
    std::vector<std::string> removed;
    std::vector<const wchar_t*> left;
  };
  const Case cases[] = {
      {{"ProxyOverride"}, {L"ProxyEnable", L"ProxyServer"}},
      {{"ProxyServer", "ProxyOverride"}, {L"ProxyEnable"}},
      {{"ProxyEnable", "ProxyServer", "ProxyOverride"}, {}},
      {{}, {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"}},
      {{"AutoConfigURL", "ProxyServer"}, {L"ProxyEnable", L"ProxyOverride"}},
  };
  put_raw(L"AutoConfigURL", REG_SZ, utf16_bytes(std::wstring_view(L"http://127.0.0.5/pac", 21)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed.size());
    ASSERT_TRUE(proxy.write(1, "127.0.0.1:17890", kOurBypass));
    ASSERT_TRUE(proxy.remove(c.removed));
    ASSERT_TRUE(proxy.remove(c.removed)) << "a value already gone counts as removed";
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"}) {
      const bool kept = std::find(c.left.begin(), c.left.end(), std::wstring_view(name)) != c.left.end();
      EXPECT_EQ(raw(name).type != REG_NONE, kept) << narrow(name);
    }
    EXPECT_EQ(proxy.read()->absent.size(), 3 - c.left.size());
  }
  EXPECT_EQ(raw(L"AutoConfigURL").type, static_cast<DWORD>(REG_SZ)) << "names it does not own stay";

  RegistrySystemProxy elsewhere(key.path() + L"\\Absent");
  const auto removed = elsewhere.remove({"ProxyServer"});
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().starts_with("打开系统代理注册表项失败: ")) << removed.error();
}

TEST_F(SystemProxyRegistryTest, OtherValuesOfTheKeyAreLeftAlone) {
  // 21 is the 20 characters of the address and the NUL of the literal.
  put_raw(L"AutoConfigURL", REG_SZ, utf16_bytes(std::wstring_view(L"http://127.0.0.5/pac", 21)));
  ASSERT_TRUE(proxy.write(1, "127.0.0.1:17890", kOurBypass));
  EXPECT_EQ(raw(L"AutoConfigURL").bytes, utf16_bytes(std::wstring_view(L"http://127.0.0.5/pac", 21)));
}

TEST_F(SystemProxyRegistryTest, ValuesOfOtherTypesReadAsTheyShould) {
  struct Case {
    const char* label;
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> bytes;
    SavedSystemProxy expected;
  };
  const Case cases[] = {
      {"enable as big-endian DWORD", L"ProxyEnable", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}, {1, "", ""}},
      {"enable as text", L"ProxyEnable", REG_SZ, utf16_bytes(std::wstring_view(L"1", 2)), {0, "", ""}},
      {"enable as QWORD", L"ProxyEnable", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, {0, "", ""}},
      {"server as expandable text",
       L"ProxyServer",
       REG_EXPAND_SZ,
       utf16_bytes(std::wstring_view(L"127.0.0.5:8080\0", 15)),
       {0, "127.0.0.5:8080", ""}},
      {"server as multi-text",
       L"ProxyServer",
       REG_MULTI_SZ,
       utf16_bytes(std::wstring_view(L"a:1\0b:2\0\0", 10)),
       {0, std::string("a:1\0b:2", 7), ""}},
      {"server without its NUL", L"ProxyServer", REG_SZ, utf16_bytes(L"127.0.0.5:8080"), {0, "127.0.0.5:8080", ""}},
      {"override as binary", L"ProxyOverride", REG_BINARY, {'<', 0, 'l', 0}, {0, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    put_raw(c.name, c.type, c.bytes);
    SavedSystemProxy expected = c.expected;
    for (const char* other : {"ProxyEnable", "ProxyServer", "ProxyOverride"})
      if (widen(other) != c.name) expected.absent.emplace_back(other);  // a value of another type is there
    EXPECT_EQ(proxy.read(), expected);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key.path().c_str(), c.name);
  }
}

TEST_F(SystemProxyRegistryTest, AMissingKeyIsNeverCreated) {
  // The parent key exists and this subkey does not, so the failure comes from the last part of the
  // path.
  const std::wstring absent = key.path() + L"\\Absent";
  RegistrySystemProxy elsewhere(absent);
  EXPECT_EQ(elsewhere.read(), std::nullopt);
  const auto written = elsewhere.write(1, "127.0.0.1:17890", kOurBypass);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("打开系统代理注册表项失败: ")) << written.error();
  // The message must be longer than its fixed beginning, which means that a reason follows it.
  EXPECT_GT(written.error().size(), std::string("打开系统代理注册表项失败: ").size());
  HKEY probe = nullptr;
  EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, absent.c_str(), 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
}

// Text that is not UTF-8 cannot be stored as given; the read-back notices, and the change is not
// announced as done.
TEST_F(SystemProxyRegistryTest, AValueThatReadsBackDifferentFails) {
  const auto server = proxy.write(1, "127.0.0.5:\xff", "<local>");
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), "写入 ProxyServer 失败: 写入后读回的值不一致");
  EXPECT_EQ(raw(L"ProxyOverride").type, static_cast<DWORD>(REG_NONE)) << "the sequence stops at the failure";

  // The byte C3 opens a two-byte UTF-8 sequence and `(` cannot continue it. The server text is
  // valid this time, so the write gets past it and fails at the second text.
  const auto override_list = proxy.write(1, "127.0.0.5:8080", "\xc3(<local>");
  ASSERT_FALSE(override_list);
  EXPECT_EQ(override_list.error(), "写入 ProxyOverride 失败: 写入后读回的值不一致");
}

}  // namespace
}  // namespace quillon::platform
