/*
 * Extracts a single program from a zip archive in two passes: find_entry walks the directory and
 * leaves the archive positioned on the match, then unzip_program streams that entry to disk in 64
 * KiB pieces. The archive handle carries the current entry between the two, so the entry can be
 * opened only after the search succeeded.
 */
#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/archive_open.h"
#include "shield/core_unpack.h"

namespace quillon {
namespace {

struct ZipCloser {
  void operator()(void* zip) const { unzClose(zip); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

// Moves to the one entry whose name ends with `suffix`; two such entries are refused.
Status find_entry(unzFile zip, std::string_view suffix) {
  std::optional<unz64_file_pos> found;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    std::array<char, 512> name{};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
      return fail("压缩包已损坏，无法解压");
    if (!std::string_view(name.data()).ends_with(suffix)) continue;
    if (found) return fail("压缩包中有多个程序文件，已拒绝");
    unz64_file_pos position{};
    unzGetFilePos64(zip, &position);
    // Only the position is remembered here; the walk goes on to the end to rule out a second
    // match, and the archive is moved back afterwards.
    found = position;
  }
  if (!found) return fail("压缩包中没有 mihomo 程序文件");
  if (unzGoToFilePos64(zip, &*found) != UNZ_OK) return fail("压缩包已损坏，无法解压");
  return {};
}

}  // namespace

Status unzip_program(const std::filesystem::path& archive, std::string_view entry_suffix,
                     const std::filesystem::path& program, std::uint64_t max_bytes) {
  Zip zip(platform::open_zip_for_reading(archive));
  if (!zip) return fail("无法打开下载的压缩包");
  if (auto found = find_entry(zip.get(), entry_suffix); !found) return found;
  if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return fail("压缩包已损坏，无法解压");
  std::ofstream out(program, std::ios::binary | std::ios::trunc);
  if (!out) return fail("无法写入解压后的内核文件");
  std::array<char, std::size_t{64} * 1024> buffer{};
  std::uint64_t written = 0;
  for (;;) {
    const int read = unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) return fail("压缩包已损坏，无法解压");
    if (read == 0) break;
    written += static_cast<std::uint64_t>(read);
    // Checked before the write, so the file on disk never grows past `max_bytes`, whatever size
    // the archive declares.
    if (written > max_bytes) return fail("解压后的内核文件过大，已拒绝");
    out.write(buffer.data(), read);
    if (!out) return fail("无法写入解压后的内核文件");
  }
  // Closing the entry checks its CRC now that it was read to the end.
  if (unzCloseCurrentFile(zip.get()) != UNZ_OK) return fail("压缩包已损坏，无法解压");
  // Closing flushes what the stream still buffers, so a full disk may show up only here.
  out.close();
  if (!out) return fail("无法写入解压后的内核文件");
  return {};
}

}  // namespace quillon
