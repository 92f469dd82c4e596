#pragma once
// File helpers: private folders, whole-file reads, and atomic replacement of a file's content.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillon {

// Creates the folder and its missing parents; the folder itself is made private to the user
// (0700 on POSIX). The error is the system's text.
Status create_private_dir(const std::filesystem::path& dir);

// Replaces the file's content as a whole: a temporary file in the same folder is written,
// flushed and renamed over the target, so a crash leaves either the old or the new content.
// The file is private to the user (0600 on POSIX). The error is the system's text.
Status write_file_atomically(const std::filesystem::path& file, std::string_view content);

// Reads the whole file. The error is the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace quillon
