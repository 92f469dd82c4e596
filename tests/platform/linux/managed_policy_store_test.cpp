/*
 * Drives a store that keeps one WebRTC setting in the managed-policy JSON files of four Linux
 * browsers. Each test passes a temporary folder as the filesystem root, looks a browser up by name
 * to learn its target path, then writes, reads or removes through the store and checks the JSON,
 * modes and folders on disk. The last two tests cover failures: one forks a child that gives up
 * root, so refused writes show even when the suite runs as root, and one puts a plain file where a
 * folder belongs.
 */
#include "platform/linux/managed_policy_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "profile/records.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Masks off the file-type bits, so the result compares directly with values such as 0644. A failed
// stat fails the test without stopping it.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class ManagedPolicyStoreTest : public ::testing::Test {
 protected:
  tests::TempDir root_;
  // Must stay below root_: members are initialised in declaration order, and this one takes its
  // path.
  platform::ManagedPolicyStore store_{root_.path()};

  // Hands back a copy of the matching entry. An unknown name is a non-fatal failure with a default
  // entry, since the ASSERT macros cannot be used in a function that returns a value.
  platform::PolicyBrowser browser(const std::string& name) {
    for (const auto& b : store_.browsers())
      if (b.name == name) return b;
    ADD_FAILURE() << "no browser " << name;
    return {};
  }
};

TEST_F(ManagedPolicyStoreTest, FourBrowsersWithOneFileOfOursEach) {
  const auto browsers = store_.browsers();
  // Fatal on purpose: the loop below indexes entries 0 to 3 and would read past a shorter list.
  ASSERT_EQ(browsers.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {
      {"Chrome", "etc/opt/chrome/policies/managed/quillon_webrtc.json"},
      {"Edge", "etc/opt/edge/policies/managed/quillon_webrtc.json"},
      {"Brave", "etc/brave/policies/managed/quillon_webrtc.json"},
      {"Chromium", "etc/chromium/policies/managed/quillon_webrtc.json"},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(browsers[i].name, expected[i].first);
    EXPECT_EQ(browsers[i].target, (root_.path() / expected[i].second).string());
  }
  EXPECT_EQ(platform::ManagedPolicyStore().browsers()[0].target,
            "/etc/opt/chrome/policies/managed/quillon_webrtc.json");
}

// Root writes these files; the browsers run as the user and must still read them.
TEST_F(ManagedPolicyStoreTest, WriteCreatesReadableFoldersAndFile) {
  // Under this mask plain creation would give 0700 and 0600, so the store has to set the wider
  // modes itself. The mask belongs to the whole process and is put back before the first ASSERT,
  // which could leave the test early.
  const mode_t old_umask = ::umask(077);
  const auto written = store_.write(browser("Brave"), "disable_non_proxied_udp");
  ::umask(old_umask);
  ASSERT_TRUE(written.has_value()) << written.error().text;
  const fs::path file = browser("Brave").target;
  EXPECT_EQ(mode_of(file), 0644);
  // Climbs from managed through policies and brave to etc, and stops before the temporary root,
  // which the store did not create.
  for (fs::path dir = file.parent_path(); dir != root_.path(); dir = dir.parent_path())
    EXPECT_EQ(mode_of(dir), 0755) << dir;
  // Compared as parsed JSON, so spacing and line breaks in the file do not matter here.
  EXPECT_EQ(Json::parse(tests::read_file(file)),
            Json::parse(R"({"WebRtcIPHandlingPolicy":"disable_non_proxied_udp"})"));
  EXPECT_EQ(store_.read(browser("Brave")), "disable_non_proxied_udp");
  EXPECT_EQ(store_.read(browser("Chrome")), std::nullopt);
  for (const auto& entry : fs::directory_iterator(file.parent_path()))  // no temporary file left behind
    EXPECT_EQ(entry.path().filename(), "quillon_webrtc.json");
}

// The value comes back exactly as stored, upper case included, and other keys are ignored. A
// number, a missing key, an array and malformed text must all read as "no value" instead of
// raising an error.
TEST_F(ManagedPolicyStoreTest, ReadsOnlyATextValueOfAJsonObject) {
  struct Case {
    const char* content;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"({"WebRtcIPHandlingPolicy":"default"})", "default"},
      {R"({"WebRtcIPHandlingPolicy":"DISABLE_NON_PROXIED_UDP","Other":1})", "DISABLE_NON_PROXIED_UDP"},
      {R"({"WebRtcIPHandlingPolicy":1})", std::nullopt},
      {R"({"Other":"x"})", std::nullopt},
      {R"(["WebRtcIPHandlingPolicy"])", std::nullopt},
      {"not json", std::nullopt},
  };
  const fs::path file = browser("Edge").target;
  fs::create_directories(file.parent_path());
  for (const auto& c : cases) {
    tests::write_file(file, c.content);
    EXPECT_EQ(store_.read(browser("Edge")), c.value) << c.content;
  }
}

// Writing over an existing object changes the one key from "default" and leaves Keep alone.
// Removing then takes out that key, and the file survives because Keep is still in it.
TEST_F(ManagedPolicyStoreTest, WriteAndRemoveKeepOtherKeysOfTheFile) {
  const fs::path file = browser("Chrome").target;
  fs::create_directories(file.parent_path());
  tests::write_file(file, R"({"WebRtcIPHandlingPolicy":"default","Keep":true})");
  ASSERT_TRUE(store_.write(browser("Chrome"), "disable_non_proxied_udp").has_value());
  EXPECT_EQ(Json::parse(tests::read_file(file)),
            Json::parse(R"({"WebRtcIPHandlingPolicy":"disable_non_proxied_udp","Keep":true})"));
  ASSERT_TRUE(store_.remove(browser("Chrome")).has_value());
  EXPECT_EQ(Json::parse(tests::read_file(file)), Json::parse(R"({"Keep":true})"));
}

TEST_F(ManagedPolicyStoreTest, RemovingTheOnlyValueRemovesTheFileButNotTheFolder) {
  ASSERT_TRUE(store_.write(browser("Chromium"), "disable_non_proxied_udp").has_value());
  const fs::path file = browser("Chromium").target;
  ASSERT_TRUE(store_.remove(browser("Chromium")).has_value());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_directory(file.parent_path()));
  EXPECT_TRUE(store_.remove(browser("Chromium")).has_value());  // nothing there: nothing to do
  EXPECT_TRUE(store_.remove(browser("Edge")).has_value());
  EXPECT_FALSE(fs::exists(fs::path(browser("Edge").target).parent_path()));
}

// A user without the right to write the policy folders gets an error marked as such, whether
// the folder is missing or already there. Run as an unprivileged user in a child process.
TEST_F(ManagedPolicyStoreTest, AFolderTheUserMayNotWriteIsReportedAsNeedingAdministrator) {
  const fs::path existing = fs::path(browser("Edge").target).parent_path();
  fs::create_directories(existing);
  // Opens each folder from managed up to and including the temporary root. Otherwise the child's
  // other user might be stopped on the way in, and the refusal would not come from the folder
  // under test.
  for (fs::path dir = existing; dir != root_.path().parent_path(); dir = dir.parent_path())
    fs::permissions(dir, fs::perms(0755));
  // 0555 still lets a user enter and list the folder but not create an entry in it. It has to
  // follow the loop above, which sets 0755 on the same folder.
  fs::permissions(existing, fs::perms(0555));
  // Chrome's folders are missing (creating them is refused); Edge's exists (writing in it is refused).
  const std::pair<const char*, const char*> cases[] = {
      {"Chrome", "创建 Chrome WebRTC 策略项失败: Permission denied"},
      {"Edge", "写入 Edge WebRTC 策略失败: Permission denied"},
  };
  fs::permissions(root_.path() / "etc", fs::perms(0555));
  fs::permissions(root_.path() / "etc" / "opt", fs::perms(0555));
  for (const auto& [name, text] : cases) {
    // Looked up before the fork, because a test failure recorded in the child would be lost when
    // it exits.
    const auto target = browser(name);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user id is no longer root, the process may not change its
      // group. Exit 3 means the rights could not be dropped, 1 that the write succeeded, 2 that
      // the error was not the expected one. _exit skips destructors, so the child does not delete
      // the folder its parent is still using.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      const auto written = platform::ManagedPolicyStore(root_.path()).write(target, "disable_non_proxied_udp");
      if (written) ::_exit(1);
      ::_exit(written.error().access_denied && written.error().text == text ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " exit " << WEXITSTATUS(status);
  }
  // Gives the owner write permission again, without which a user other than root could not delete
  // what lies in these folders.
  fs::permissions(existing, fs::perms(0755));
  fs::permissions(root_.path() / "etc", fs::perms(0755));
  fs::permissions(root_.path() / "etc" / "opt", fs::perms(0755));
}

TEST_F(ManagedPolicyStoreTest, OtherFailuresAreNotMistakenForMissingRights) {
  // With a plain file at etc/brave, etc/brave/policies cannot be created whatever rights the user
  // has. The message has the same opening as a refused creation, so access_denied is what tells
  // the two apart.
  const fs::path blocker = root_.path() / "etc" / "brave";
  fs::create_directories(blocker.parent_path());
  tests::write_file(blocker, "a file where a folder belongs");
  const auto written = store_.write(browser("Brave"), "disable_non_proxied_udp");
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().access_denied);
  EXPECT_TRUE(written.error().text.starts_with("创建 Brave WebRTC 策略项失败: ")) << written.error().text;
}

}  // namespace
}  // namespace quillon
