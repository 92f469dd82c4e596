#pragma once
// Opens an archive file for zlib and minizip by its path as the system names it (wide on Windows,
// so folders with any characters in their names work).

#include <minizip/unzip.h>
#include <zlib.h>

#include <filesystem>

namespace quillon::platform {

gzFile open_gzip_for_reading(const std::filesystem::path& archive);
unzFile open_zip_for_reading(const std::filesystem::path& archive);

}  // namespace quillon::platform
