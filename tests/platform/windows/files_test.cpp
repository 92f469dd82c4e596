/*
 * Runs the folder, read and atomic write functions against a real folder tree whose names hold
 * Chinese characters and blanks. Each test starts from a `data` path that does not exist yet, so
 * it has to create the chain before a write there can succeed. Written content is checked through
 * read_whole_file or a plain stream read, and the folder is listed to see what else was left in
 * it.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/windows/win_error.h"
#include "test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using platform::testing::file_bytes;
using platform::testing::ScratchFolder;

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class WindowsFilesTest : public ::testing::Test {
 protected:
  // Must stay above `data`, whose initialiser reads scratch.path(): members are built in the order
  // they are declared.
  ScratchFolder scratch;
  const fs::path data = scratch.path() / L"用户 数据" / L"量子盾" / L"runtime";
};

TEST_F(WindowsFilesTest, CreatesTheFolderChainUnderAChineseName) {
  ASSERT_TRUE(create_private_dir(data));
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(create_private_dir(data)) << "an existing folder is fine";
}

TEST_F(WindowsFilesTest, ReplacesContentWholeAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(create_private_dir(data));
  const fs::path file = data / L"档案.json";
  // Line breaks, control bytes and a byte that is not valid UTF-8 must all come back unchanged, so
  // neither side may translate text.
  const std::string first = "{\n  \"名称\": \"第一版\",\n  \"bytes\": \"\x01\x02\xff\"\n}";
  ASSERT_TRUE(write_file_atomically(file, first));
  EXPECT_EQ(read_whole_file(file), first);
  // This text is shorter than the first, so bytes left over from the old content would show. The
  // empty write after it must read back as an empty string, not as an error.
  ASSERT_TRUE(write_file_atomically(file, "短"));
  EXPECT_EQ(file_bytes(file), "短");
  ASSERT_TRUE(write_file_atomically(file, ""));
  EXPECT_EQ(read_whole_file(file), "");
  EXPECT_EQ(entries_of(data), std::vector<fs::path>{file.filename()});
}

TEST_F(WindowsFilesTest, FailuresCarryTheSystemsText) {
  const fs::path missing = data / L"无此文件.json";
  // `data` itself is still missing here, so the system reports a missing path. Once the folder
  // exists, the same name gives a missing file instead, which is why the folder is created between
  // the two reads.
  const auto read = read_whole_file(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), platform::system_error_text(ERROR_PATH_NOT_FOUND));

  ASSERT_TRUE(create_private_dir(data));
  EXPECT_EQ(read_whole_file(data / L"无此文件.json").error(), platform::system_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(read_whole_file(data)) << "a folder is not a file";

  const auto written = write_file_atomically(data / L"缺少" / L"x.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), platform::system_error_text(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(is_valid_utf8(written.error()));

  platform::testing::put_file_bytes(data / L"占位", "a file where a folder is wanted");
  EXPECT_FALSE(create_private_dir(data / L"占位" / L"下层"));
  // The one entry is 占位 itself; the failed write went to 缺少, which must not have been created
  // either.
  EXPECT_TRUE(entries_of(data).size() == 1) << "no temporary file is left behind";
}

}  // namespace
}  // namespace quillon
