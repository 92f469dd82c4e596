# Writes a C++ source holding every file of PAGE_DIR as bytes, looked up by compiled_page_file().
# Usage: cmake -DPAGE_DIR=folder -DOUT=page_files_data.cpp -P page_files.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS ${PAGE_DIR}/index.html)
  message(FATAL_ERROR "the page folder ${PAGE_DIR} has no index.html")
endif()
file(GLOB_RECURSE files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
foreach(file ${files})
  file(READ ${PAGE_DIR}/${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(APPEND arrays "constexpr unsigned char file_${index}[] = {${bytes} 0};\n")
  string(REPLACE "\\" "\\\\" name "${file}")
  string(REPLACE "\"" "\\\"" name "${name}")
  string(APPEND entries "    {\"/${name}\", {reinterpret_cast<const char*>(file_${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(head [=[// Written by page_files.cmake from the built page; not edited by hand.
#include <utility>

#include "desktop/win32/page_files.h"

namespace quillon::desktop::win32 {
namespace {

]=])
set(tail [=[
}  // namespace

std::optional<std::string_view> compiled_page_file(std::string_view path) {
  for (const auto& [name, bytes] : kFiles)
    if (name == path) return bytes;
  return std::nullopt;
}

}  // namespace quillon::desktop::win32
]=])
file(WRITE ${OUT} "${head}${arrays}\nconst std::pair<std::string_view, std::string_view> kFiles[] = {\n${entries}};\n${tail}")
