#include "profile/store.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using tests::TempDataHome;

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

TEST(ProfileStore, FallsBackToHomeThenToTheWorkingFolder) {
  tests::TempDir home;
  tests::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  {
    tests::ScopedEnv with_home("HOME", home.path().string());
    EXPECT_EQ(app_data_dir(), home.path() / ".local" / "share" / "quillon");
  }
  tests::ScopedEnv relative_xdg("XDG_DATA_HOME", "relative/dir");  // not absolute: ignored
  tests::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(app_data_dir(), fs::path(".") / "quillon");
  EXPECT_EQ(runtime_dir(), fs::path(".") / "quillon" / "runtime");
}

TEST(ProfileStore, NoFileLoadsAsNone) {
  TempDataHome home;
  auto loaded = load_profile();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

TEST(ProfileStore, SaveCreatesPrivateFolderAndLoadReadsItBack) {
  TempDataHome home;
  ASSERT_TRUE(save_profile(sample()));
  struct stat st {};
  ::stat(app_data_dir().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::stat(profile_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = tests::read_file(profile_path());
  EXPECT_EQ(text.substr(0, 2), "{\n");
  EXPECT_NE(text.back(), '\n');
  auto loaded = load_profile();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, sample());
}

TEST(ProfileStore, DamagedFilesReportTheReaderMessage) {
  TempDataHome home;
  for (const char* content : {"", "{\"label\":\"x\",", "{\"server_ip\":\"s\",\"provisioned_at\":\"t\"}"}) {
    tests::write_file(profile_path(), content);
    auto loaded = load_profile();
    ASSERT_FALSE(loaded) << content;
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
  fs::remove(app_data_dir());

  // profile.json is a folder: reading, replacing and deleting it fail with the system's text.
  fs::create_directories(profile_path() / "inner");
  auto loaded = load_profile();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().rfind("读取本地档案失败: ", 0), 0u) << loaded.error();
  saved = save_profile(sample());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("写入本地档案失败: ", 0), 0u) << saved.error();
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

TEST(ProfileStore, AFailedSaveLeavesTheOldProfileIntact) {
  TempDataHome home;
  ASSERT_TRUE(save_profile(sample()));
  const std::string before = tests::read_file(profile_path());

  // A file size limit below the new content makes the write fail part way, as a full disk would.
  ServerProfile bigger = sample();
  bigger.label = std::string(4096, 'x');
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  auto saved = save_profile(bigger);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("写入本地档案失败: ", 0), 0u) << saved.error();
  EXPECT_EQ(tests::read_file(profile_path()), before);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(app_data_dir())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

}  // namespace
}  // namespace quillon
