#include "hostnet/env_guard_records.h"

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace quillon {
namespace {

// The complete record from which the tolerance cases are cut. It must stay valid JSON: the cases
// parse it while their table is being built, so a slip here would throw before the first one is
// checked.
const char* kFullBackup = R"({
  "original_timezone": "Asia/Shanghai",
  "applied_iana_timezone": "America/Los_Angeles",
  "applied_windows_timezone": "America/Los_Angeles",
  "timezone_applied": true,
  "webrtc_entries": [
    {"browser": "Chrome", "target": "/etc/opt/chrome/policies/managed/quillon_webrtc.json", "existed": true, "previous_value": "default"},
    {"browser": "Edge", "target": "/etc/opt/edge/policies/managed/quillon_webrtc.json", "existed": false, "previous_value": null}
  ],
  "applied_at": "2025-01-02T03:04:05.123+00:00"
})";

TEST(EnvGuardBackupFile, WritesKeysInOrderAndReadsThemBack) {
  tests::TempDir dir;
  // The values follow the order of the JSON keys below. One entry has a previous value and one has
  // none, so both the text and the null form get written.
  const EnvGuardBackup backup{"Asia/Shanghai",
                              "Asia/Tokyo",
                              "Asia/Tokyo",
                              false,
                              {{"Chrome", "/c", true, "default"}, {"Edge", "/e", false, std::nullopt}},
                              "2025-01-02T03:04:05+00:00"};
  ASSERT_TRUE(save_env_guard_backup(dir.path(), backup).has_value());
  const std::string text = tests::read_file(dir.path() / "prev_env_guard.json");
  // The exact text also fixes the two-space indent and the absence of a final line break. A
  // missing previous value is written as null, not left out.
  EXPECT_EQ(text, R"({
  "original_timezone": "Asia/Shanghai",
  "applied_iana_timezone": "Asia/Tokyo",
  "applied_windows_timezone": "Asia/Tokyo",
  "timezone_applied": false,
  "webrtc_entries": [
    {
      "browser": "Chrome",
      "target": "/c",
      "existed": true,
      "previous_value": "default"
    },
    {
      "browser": "Edge",
      "target": "/e",
      "existed": false,
      "previous_value": null
    }
  ],
  "applied_at": "2025-01-02T03:04:05+00:00"
})");
  EXPECT_EQ(load_env_guard_backup(dir.path()), backup);
}

TEST(EnvGuardBackupFile, ToleratesOnlyMissingOptionalKeys) {
  struct Case {
    const char* what;
    std::string text;
    bool parses;
  };
  // Removes one top-level key from a fresh copy, so the cases do not affect each other. Keys
  // inside an entry need the separate copies made below.
  const auto without = [](std::string key) {
    Json j = Json::parse(kFullBackup);
    j.erase(key);
    return j.dump();
  };
  // Replaces the key's value, or adds the key if the record lacks it, as "extra" does.
  const auto with = [](std::string key, Json value) {
    Json j = Json::parse(kFullBackup);
    j[key] = std::move(value);
    return j.dump();
  };
  Json entry_without_previous = Json::parse(kFullBackup);
  entry_without_previous["webrtc_entries"][0].erase("previous_value");
  Json entry_without_existed = Json::parse(kFullBackup);
  entry_without_existed["webrtc_entries"][0].erase("existed");
  // Only original_timezone and an entry's previous_value may be missing, and unknown keys are
  // ignored. Being optional does not excuse a wrong type: original_timezone as the number 8 fails
  // the whole record.
  const Case cases[] = {
      {"complete", kFullBackup, true},
      {"original_timezone missing", without("original_timezone"), true},
      {"previous_value missing", entry_without_previous.dump(), true},
      {"unknown key", with("extra", 1), true},
      {"applied_iana_timezone missing", without("applied_iana_timezone"), false},
      {"applied_windows_timezone missing", without("applied_windows_timezone"), false},
      {"timezone_applied missing", without("timezone_applied"), false},
      {"webrtc_entries missing", without("webrtc_entries"), false},
      {"applied_at missing", without("applied_at"), false},
      {"existed missing", entry_without_existed.dump(), false},
      {"timezone_applied as text", with("timezone_applied", "true"), false},
      {"original_timezone as number", with("original_timezone", 8), false},
      {"entries not an array", with("webrtc_entries", Json::object()), false},
      {"not JSON", "{\"original_timezone\":", false},
      {"not an object", "[]", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_record_text<EnvGuardBackup>(c.text).has_value(), c.parses) << c.what;
  const auto parsed = read_record_text<EnvGuardBackup>(without("original_timezone"));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->original_timezone, std::nullopt);
}

// No file, a file that is not JSON and a folder that does not exist all load as nullopt, so a
// caller cannot tell a damaged backup from none.
TEST(EnvGuardBackupFile, MissingOrBrokenFileIsNoBackup) {
  tests::TempDir dir;
  EXPECT_EQ(load_env_guard_backup(dir.path()), std::nullopt);
  tests::write_file(dir.path() / "prev_env_guard.json", "{broken");
  EXPECT_EQ(load_env_guard_backup(dir.path()), std::nullopt);
  EXPECT_EQ(load_env_guard_backup(dir.path() / "missing" / "folder"), std::nullopt);
}

TEST(EnvGuardStatusRecord, KeysInTheirFixedOrder) {
  EnvGuardStatus status;
  status.webrtc_browsers = {"Chrome"};
  status.target_timezone = "Asia/Tokyo";
  const Json j = status;
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"webrtc_protected", "webrtc_browsers", "current_timezone", "target_timezone",
                                      "original_timezone", "timezone_synced", "has_backup", "detail", "problems"}));
  EXPECT_TRUE(j["original_timezone"].is_null());
  EXPECT_EQ(j["target_timezone"], "Asia/Tokyo");
}

}  // namespace
}  // namespace quillon
