#include <array>
#include <fstream>
#include <memory>

#include "platform/archive_open.h"
#include "shield/core_unpack.h"

namespace quillon {
namespace {

struct GzCloser {
  void operator()(gzFile_s* file) const { gzclose(file); }
};

}  // namespace

Status gunzip_file(const std::filesystem::path& archive, const std::filesystem::path& program,
                   std::uint64_t max_bytes) {
  std::unique_ptr<gzFile_s, GzCloser> in(platform::open_gzip_for_reading(archive));
  if (!in) return fail("无法打开下载的压缩包");
  std::ofstream out(program, std::ios::binary | std::ios::trunc);
  if (!out) return fail("无法写入解压后的内核文件");
  std::array<char, std::size_t{64} * 1024> buffer{};
  std::uint64_t written = 0;
  for (;;) {
    const int read = gzread(in.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) return fail("压缩包已损坏，无法解压");
    if (read == 0) break;
    // zlib passes data that is not gzip through as it is; a published archive always is gzip.
    if (gzdirect(in.get())) return fail("下载的文件不是 gzip 压缩包，已拒绝安装。");
    written += static_cast<std::uint64_t>(read);
    if (written > max_bytes) return fail("解压后的内核文件过大，已拒绝");
    out.write(buffer.data(), read);
    if (!out) return fail("无法写入解压后的内核文件");
  }
  // gzread stops quietly at a cut-off stream; only a complete one ends with its trailer checked.
  int error = Z_OK;
  gzerror(in.get(), &error);
  if (error != Z_OK && error != Z_STREAM_END) return fail("压缩包已损坏，无法解压");
  if (written == 0) return fail("压缩包中没有内容");
  out.close();
  if (!out) return fail("无法写入解压后的内核文件");
  return {};
}

}  // namespace quillon
