/*
 * Runs TzutilTimeZone against a substitute tzutil, so the zone of the machine is not changed. The
 * state file is the meeting point: a test writes it and lets the zone object read, or sets a zone
 * and looks into the file. Further tests cover the error texts, a PATH without the program, and
 * the mapping from IANA names.
 */
#include "platform/windows/time_zone.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::put_file_bytes;
using testing::ScopedEnvironment;
using testing::ScratchFolder;

// Wine has no tzutil: the stand-in built beside the tests is put first on PATH and keeps its
// zone in a file of the test's own.
class WindowsTimeZoneTest : public ::testing::Test {
 protected:
  // The order of these members matters. Each initialiser uses those above it, and destruction runs
  // backwards, so both variables are restored before the folder is removed.
  ScratchFolder scratch;
  const fs::path state = scratch.path() / L"zone.txt";
  ScopedEnvironment state_variable{L"QUILLON_TZUTIL_STATE", state.native()};
  // current_path() is evaluated before this object changes PATH, so the old entries follow the
  // substitute's folder and other programs can still be found.
  ScopedEnvironment path{L"PATH", (testing::test_program_dir() / L"standin").native() + L";" + current_path()};
  TzutilTimeZone zone;

  static std::wstring current_path() {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"PATH", buffer, 32768);
    return std::wstring(buffer, length);
  }
};

TEST_F(WindowsTimeZoneTest, ReadsWhatTzutilPrints) {
  struct Case {
    const char* label;
    std::optional<std::string> stored;
    std::optional<std::string> expected;
  };
  // The byte FF cannot occur in UTF-8 and is replaced by EF BF BD, the encoding of U+FFFD. An
  // answer of nothing but blanks and a line break counts as no zone, not as an empty name.
  const Case cases[] = {
      {"trimmed", "China Standard Time\r\n", "China Standard Time"},
      {"invalid UTF-8 replaced", "Zone \xff\r\n", "Zone \xEF\xBF\xBD"},
      {"empty answer", "  \r\n", std::nullopt},
      {"tzutil fails", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case stored, so the case without a text meets no state file at all.
    // Removing a file that is not there is no error, which the first turn relies on.
    fs::remove(state);
    if (c.stored) put_file_bytes(state, *c.stored);
    EXPECT_EQ(zone.read(), c.expected);
  }
}

TEST_F(WindowsTimeZoneTest, SetsTheZone) {
  ASSERT_TRUE(zone.set("Tokyo Standard Time"));
  EXPECT_EQ(file_bytes(state), "Tokyo Standard Time");
  EXPECT_EQ(zone.read(), "Tokyo Standard Time");
}

TEST_F(WindowsTimeZoneTest, FailuresNameWhatFailed) {
  struct Case {
    const char* zone;
    const char* expected;
  };
  // The zone name alone brings about each failure. The fixed prefix comes first and the specific
  // reason after it.
  const Case cases[] = {
      {"Invalid Zone", "切换 Windows 系统时区失败: Error: Invalid time zone identifier: 'Invalid Zone'."},
      {"Denied Zone", "切换 Windows 系统时区失败: Access is denied."},
  };
  for (const Case& c : cases) {
    const auto set = zone.set(c.zone);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), c.expected);
  }
}

TEST_F(WindowsTimeZoneTest, WithoutTzutilNothingIsRead) {
  // Hides the PATH of the fixture for this test: the scratch folder holds no tzutil. The fixture's
  // value returns when this object goes out of scope.
  ScopedEnvironment no_tzutil(L"PATH", scratch.path().native());
  EXPECT_EQ(zone.read(), std::nullopt);
  const auto set = zone.set("Tokyo Standard Time");
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().starts_with("调用 tzutil 失败: ")) << set.error();
  EXPECT_GT(set.error().size(), std::string("调用 tzutil 失败: ").size());
}

TEST_F(WindowsTimeZoneTest, MapsIanaNamesToWindowsNames) {
  EXPECT_EQ(zone.zone_name_for_iana("Asia/Shanghai"), "China Standard Time");
  // Blanks around the IANA name must not keep it from being found.
  EXPECT_EQ(zone.zone_name_for_iana(" Asia/Kolkata "), "India Standard Time");
  EXPECT_EQ(zone.zone_name_for_iana("Europe/Kiev"), "Pacific Standard Time");
}

}  // namespace
}  // namespace quillon::platform
