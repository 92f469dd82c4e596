#include "platform/archive_open.h"

// After unzip.h: iowin32.h uses the types and macros of minizip's ioapi.h without including it.
#include <minizip/iowin32.h>

namespace quillon::platform {

gzFile open_gzip_for_reading(const std::filesystem::path& archive) { return gzopen_w(archive.c_str(), "rb"); }

unzFile open_zip_for_reading(const std::filesystem::path& archive) {
  zlib_filefunc64_def wide{};
  fill_win32_filefunc64W(&wide);
  return unzOpen2_64(archive.c_str(), &wide);
}

}  // namespace quillon::platform
