/*
 * Checks program names, the program's own path, the local application data folder and the search
 * along PATH, mostly in folders with Chinese names. Two tests change state beyond their own
 * folder: one a shell folder setting in the user's registry, the other the current folder and PATH
 * of this process. Each puts it back before it ends, so the order of the tests does not matter.
 * The last test starts a copied helper program and compares the path it prints with the place it
 * was copied to.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/windows/unicode.h"
#include "test_support.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::file_bytes;
using testing::put_file_bytes;
using testing::ScopedEnvironment;
using testing::ScratchFolder;

TEST(WindowsPathsTest, ProgramNamesCarryTheExeSuffix) {
  EXPECT_EQ(program_suffix(), ".exe");
  EXPECT_EQ(program_file_name("mihomo"), "mihomo.exe");
}

TEST(WindowsPathsTest, KnowsItsOwnPlaces) {
  const auto self = own_executable_path();
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*self));
  EXPECT_EQ(self->extension(), ".exe");
  ASSERT_TRUE(current_dir());
  EXPECT_EQ(*current_dir(), fs::current_path());
}

// The known folder follows the user's shell folder setting, here a user folder with a Chinese name.
TEST(WindowsPathsTest, LocalAppDataFollowsTheUsersFolder) {
  const auto standard = local_app_data_dir();
  ASSERT_TRUE(standard);
  EXPECT_TRUE(standard->is_absolute());
  EXPECT_TRUE(fs::is_directory(*standard));

  ScratchFolder scratch;
  const fs::path chinese = scratch.path() / L"张三" / L"AppData" / L"Local";
  fs::create_directories(chinese);
  const wchar_t* shell_folders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  const std::wstring value = chinese.native();
  // The size is in bytes and counts the terminating NUL: a path of 10 characters is stored as (10
  // + 1) * 2 = 22 bytes.
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, shell_folders, L"Local AppData", REG_EXPAND_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  const auto moved = local_app_data_dir();
  // The setting is written back before `moved` is asserted on. A failed ASSERT returns at once,
  // and the user's setting would then keep pointing into a scratch folder that is about to be
  // removed.
  const std::wstring old = standard->native();
  ::RegSetKeyValueW(HKEY_CURRENT_USER, shell_folders, L"Local AppData", REG_EXPAND_SZ, old.c_str(),
                    static_cast<DWORD>((old.size() + 1) * sizeof(wchar_t)));
  ASSERT_TRUE(moved);
  EXPECT_EQ(path_text(*moved), path_text(chinese));
}

TEST(WindowsPathsTest, FindsProgramsOnThePathLikeWhere) {
  ScratchFolder scratch;
  const fs::path first = scratch.path() / L"工具 一";
  const fs::path second = scratch.path() / L"工具 二";
  fs::create_directories(first / L"代理.exe");  // a folder of that name is not a program
  fs::create_directories(second);
  put_file_bytes(second / L"代理.exe", "MZ");
  // Despite its name, this file lies in both folders, so the order of the PATH entries decides
  // which one is returned.
  put_file_bytes(first / L"only-first.exe", "MZ");
  put_file_bytes(second / L"only-first.exe", "MZ");

  struct Case {
    const char* label;
    std::wstring path;
    const char* name;
    std::optional<fs::path> expected;
  };
  // With both folders on PATH, 代理.exe is a folder in the first and a file in the second, so the
  // search has to go on past the first match by name.
  const Case cases[] = {
      {"first hit wins", first.native() + L";" + second.native(), "only-first.exe", first / L"only-first.exe"},
      {"folders are skipped", first.native() + L";" + second.native(), "代理.exe", second / L"代理.exe"},
      {"quoted entries", L"\"" + second.native() + L"\"", "代理.exe", second / L"代理.exe"},
      {"empty entries", L";;" + second.native() + L";", "代理.exe", second / L"代理.exe"},
      {"relative entries are not searched", L".", "only-first.exe", std::nullopt},
      {"not there", second.native(), "absent.exe", std::nullopt},
  };
  const fs::path old_dir = fs::current_path();
  // The current folder now holds only-first.exe, so the `.` entry would find it if relative
  // entries were searched. Without this step that case would pass for the wrong reason.
  fs::current_path(first);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Lives for one turn of the loop, so PATH has its old value again before the next case sets
    // its own.
    ScopedEnvironment path(L"PATH", c.path);
    EXPECT_EQ(find_program_on_path(c.name), c.expected);
  }
  fs::current_path(old_dir);
}

// Started from a folder with Chinese characters and a blank, the program finds itself, and its
// log file there receives what it prints.
TEST(WindowsPathsTest, AProgramInAChineseFolderKnowsItsPath) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / L"程序 目录";
  fs::create_directories(folder);
  const fs::path program = folder / L"子进程.exe";
  fs::copy_file(testing::test_program_dir() / L"quillon_test_child.exe", program);
  const fs::path log = folder / L"日志.log";

  auto child = launch_hidden({program, {"own-path"}, log});
  ASSERT_TRUE(child) << child.error();
  // Two things must hold: try_wait itself succeeded, and it reports an exit state. The log is read
  // only after that, when the child has finished writing.
  ASSERT_TRUE(eventually([&] {
    auto state = (*child)->try_wait();
    return state && *state;
  }));
  // The child writes the path without a line break, so the whole file must equal it.
  EXPECT_EQ(file_bytes(log), path_text(program));
}

}  // namespace
}  // namespace quillon::platform
