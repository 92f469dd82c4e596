#pragma once
// Unpacks the proxy core's published archive into one program file: a gzip stream (.gz) or the
// one program entry of a zip archive (.zip). The output is bounded, so a hostile archive cannot
// fill the disk.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quillon {

inline constexpr std::uint64_t kMaxUnpackedCoreBytes = 512ull * 1024 * 1024;

// Writes the decompressed content of the gzip file `archive` to `program`.
Status gunzip_file(const std::filesystem::path& archive, const std::filesystem::path& program,
                   std::uint64_t max_bytes = kMaxUnpackedCoreBytes);

// Writes the zip archive's one entry whose name ends with `entry_suffix` (".exe") to `program`.
Status unzip_program(const std::filesystem::path& archive, std::string_view entry_suffix,
                     const std::filesystem::path& program, std::uint64_t max_bytes = kMaxUnpackedCoreBytes);

}  // namespace quillon
