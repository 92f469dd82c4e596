// The profile store where it depends on Linux: the data home's fall-backs, the private modes of
// the folder and the file, and a write cut short by a file size limit.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "profile/store.h"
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

TEST(ProfileStore, SaveCreatesAPrivateFolderAndFile) {
  TempDataHome home;
  ASSERT_TRUE(save_profile(sample()));
  struct stat st {};
  ::stat(app_data_dir().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::stat(profile_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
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
