/*
 * Exercises saving, loading and deleting the profile file on a real file system. Each test first
 * creates a temporary data home, which the store's paths follow, so the object has to exist before
 * the first path is asked for and live until the end. Failures are provoked by putting files and
 * folders where the store expects the opposite, and their messages are checked by prefix, because
 * the rest comes from the system or the JSON reader.
 */
#include "profile/store.h"

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using tests::TempDataHome;

// Sets the three fields without which a saved profile could not be read back; the others keep
// their defaults.
ServerProfile sample() {
  ServerProfile p;
  p.label = "静态 ISP 护盾 (1.2.3.4)";
  p.server_ip = "127.0.0.1:7890";
  p.provisioned_at = "2026-12-14T05:06:07+00:00";
  return p;
}

TEST(ProfileStore, FoldersFollowTheDataHome) {
  TempDataHome home;
  EXPECT_EQ(app_data_dir(), home.path() / "quillon");
  EXPECT_EQ(runtime_dir(), home.path() / "quillon" / "runtime");
  EXPECT_FALSE(fs::exists(app_data_dir()));  // computing a path creates nothing
}

TEST(ProfileStore, NoFileLoadsAsNone) {
  TempDataHome home;
  auto loaded = load_profile();
  // The result has two layers: the outer one says that loading worked, the inner one that there is
  // no profile. A missing file is therefore not an error.
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

TEST(ProfileStore, SaveCreatesTheFolderAndLoadReadsItBack) {
  TempDataHome home;
  ASSERT_TRUE(save_profile(sample()));
  const std::string text = tests::read_file(profile_path());
  EXPECT_EQ(text.substr(0, 2), "{\n");
  EXPECT_NE(text.back(), '\n');
  auto loaded = load_profile();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, sample());
}

TEST(ProfileStore, DamagedFilesReportTheReaderMessage) {
  TempDataHome home;
  // The second text breaks off in mid-object; the third is valid JSON but lacks the label. Both
  // kinds of damage must arrive with the same prefix.
  for (const char* content : {"", "{\"label\":\"x\",", "{\"server_ip\":\"s\",\"provisioned_at\":\"t\"}"}) {
    tests::write_file(profile_path(), content);
    auto loaded = load_profile();
    ASSERT_FALSE(loaded) << content;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(loaded.error().rfind("解析本地档案失败: [json.exception.", 0), 0u) << loaded.error();
  }
}

TEST(ProfileStore, ProfileWithoutRelayModeLoadsAsDedicatedRelay) {
  TempDataHome home;
  tests::write_file(profile_path(), R"({"label":"l","server_ip":"1.2.3.4","provisioned_at":"t"})");
  auto loaded = load_profile();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->relay_mode, RelayMode::dedicated_vps);
}

TEST(ProfileStore, FailuresCarryTheirPrefixes) {
  TempDataHome home;
  // The app data folder's place is taken by a file.
  tests::write_file(app_data_dir(), "not a folder");
  auto saved = save_profile(sample());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("创建数据目录失败: ", 0), 0u) << saved.error();
  // The file has to go before a folder of the same name can be created below.
  fs::remove(app_data_dir());

  // profile.json is a folder: reading, replacing and deleting it fail with the system's text.
  fs::create_directories(profile_path() / "inner");
  auto loaded = load_profile();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().rfind("读取本地档案失败: ", 0), 0u) << loaded.error();
  saved = save_profile(sample());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("写入本地档案失败: ", 0), 0u) << saved.error();
  // The folder inside keeps profile.json from being empty; std::filesystem::remove would delete an
  // empty folder and report success.
  auto deleted = delete_profile();
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().rfind("删除本地档案失败: ", 0), 0u) << deleted.error();
}

TEST(ProfileStore, DeleteWithoutFileSucceedsAndDeleteRemovesIt) {
  TempDataHome home;
  EXPECT_TRUE(delete_profile());
  ASSERT_TRUE(save_profile(sample()));
  ASSERT_TRUE(delete_profile());
  EXPECT_FALSE(fs::exists(profile_path()));
}

}  // namespace
}  // namespace quillon
