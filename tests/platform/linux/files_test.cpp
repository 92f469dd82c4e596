/*
 * Checks the file helpers on real files in a temporary folder: making a private folder, replacing
 * a file's content, and the error text of failed calls. mode_of reads back the permission bits
 * that the first two tests compare.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace quillon {
namespace {
namespace fs = std::filesystem;
using tests::TempDir;

mode_t mode_of(const fs::path& path) {
  // Zeroed first, so a failed stat yields mode 0, which matches no expected mode.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Files, PrivateFolderIsCreatedWithParentsAndMode0700) {
  TempDir temp;
  const fs::path dir = temp.path() / "a" / "b" / "quillon";
  ASSERT_TRUE(create_private_dir(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(Files, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  TempDir temp;
  const fs::path file = temp.path() / "profile.json";
  // The old text is longer than the new one, so writing over it without truncation would leave a
  // tail behind.
  tests::write_file(file, "old content that is longer");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_file_atomically(file, "new"));
  EXPECT_EQ(tests::read_file(file), "new");
  EXPECT_EQ(mode_of(file), 0600u);
  // A leftover temporary file beside profile.json would make this two.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Files, FailuresCarryTheSystemText) {
  TempDir temp;
  auto written = write_file_atomically(temp.path() / "missing" / "x.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory");
  auto read = read_whole_file(temp.path() / "nothing");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No such file or directory");
}

}  // namespace
}  // namespace quillon
