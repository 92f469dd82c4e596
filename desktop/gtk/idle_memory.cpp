#include "desktop/gtk/idle_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace quillon::desktop::gtk {
namespace {

struct Range {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
};

bool read_hex(std::string_view text, std::uintptr_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// The range of a line of /proc/self/maps, "start-end perms offset dev inode   path", when it is a
// private mapping of a file: its pages not written to can be read again from the file; those
// written to are the process's own copies, which the kernel keeps.
bool private_file_range(std::string_view line, Range& range) {
  const auto field = [&line](std::size_t& at) {
    const std::size_t begin = line.find_first_not_of(' ', at);
    if (begin == std::string_view::npos) return std::string_view();
    const std::size_t end = std::min(line.find(' ', begin), line.size());
    at = end;
    return line.substr(begin, end - begin);
  };
  std::size_t at = 0;
  const std::string_view span = field(at), perms = field(at);
  field(at);  // offset
  field(at);  // device
  const std::string_view inode = field(at), path = field(at);
  const std::size_t dash = span.find('-');
  return perms.size() == 4 && perms[3] == 'p' && inode != "0" && path.starts_with('/') &&
         dash != std::string_view::npos && read_hex(span.substr(0, dash), range.start) &&
         read_hex(span.substr(dash + 1), range.end) && range.start < range.end;
}

}  // namespace

void return_idle_memory() {
  malloc_trim(0);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  Range range;
  while (std::getline(maps, line)) {
    // The kernel skips pages another process maps too; one without MADV_PAGEOUT refuses the
    // advice, and the pages stay as they were.
    if (!private_file_range(line, range)) continue;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address is one the kernel lists as mapped here.
    madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_PAGEOUT);
  }
}

}  // namespace quillon::desktop::gtk
