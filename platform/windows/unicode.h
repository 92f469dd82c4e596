#pragma once
// UTF-8 (the program's text) to and from UTF-16 (the Win32 API's). Invalid input never fails:
// a bad UTF-8 sequence or an unpaired surrogate becomes U+FFFD.

#include <filesystem>
#include <string>
#include <string_view>

namespace quillon::platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A path's text in UTF-8, and a path from UTF-8 text, whatever the standard library takes narrow
// path strings to be (some take the ANSI code page, which cannot hold every user's folder name).
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace quillon::platform
