#pragma once
// The page's files, compiled into the program (page_files.cmake writes their table at build time).

#include <optional>
#include <string_view>

namespace quillon::desktop::win32 {

// The bytes of a page file by its path ("/index.html"); none when the page has no such file.
std::optional<std::string_view> compiled_page_file(std::string_view path);

}  // namespace quillon::desktop::win32
