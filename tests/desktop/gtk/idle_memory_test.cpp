#include "desktop/gtk/idle_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quillon::desktop::gtk {
namespace {

constexpr std::size_t kPages = 256;

// The resident KiB of the mapping that starts at `start`, from /proc/self/smaps.
long resident_kib(const void* start) {
  char head[32];
  std::snprintf(head, sizeof head, "%lx-", reinterpret_cast<unsigned long>(start));
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    if (line.starts_with(head))
      inside = true;
    else if (inside && line.starts_with("Rss:"))
      return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

struct Mapped {
  char* data = nullptr;
  std::size_t size = 0;
  int fd = -1;
  ~Mapped() {
    if (data) munmap(data, size);
    if (fd >= 0) close(fd);
  }
};

// A file only this test maps, read page by page (resident, clean) and one page written (a copy
// of the process's own).
void map_fresh_file(Mapped& mapped) {
  char name[] = "/tmp/quillon-idle-memory-XXXXXX";
  mapped.fd = mkstemp(name);
  ASSERT_GE(mapped.fd, 0);
  unlink(name);
  mapped.size = kPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::vector<char> bytes(mapped.size, 'q');
  ASSERT_EQ(write(mapped.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Written back, so that its pages in the page cache are clean, as a library's are.
  ASSERT_EQ(fsync(mapped.fd), 0);
  void* data = mmap(nullptr, mapped.size, PROT_READ | PROT_WRITE, MAP_PRIVATE, mapped.fd, 0);
  ASSERT_NE(data, MAP_FAILED);
  mapped.data = static_cast<char*>(data);
  volatile char sum = 0;
  for (std::size_t at = 0; at < mapped.size; at += static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    sum = static_cast<char>(sum + mapped.data[at]);
  mapped.data[0] = 'w';
}

TEST(IdleMemory, TheCleanPagesOfAPrivateFileMappingLeaveAndItsWrittenPageStays) {
  Mapped mapped;
  ASSERT_NO_FATAL_FAILURE(map_fresh_file(mapped));
  if (madvise(mapped.data, 1, MADV_PAGEOUT) != 0 && errno == EINVAL) GTEST_SKIP() << "no MADV_PAGEOUT in this kernel";
  const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  ASSERT_GE(resident_kib(mapped.data), static_cast<long>(kPages / 2) * page_kib);

  return_idle_memory();

  EXPECT_LT(resident_kib(mapped.data), static_cast<long>(kPages / 8) * page_kib);
  EXPECT_EQ(mapped.data[0], 'w');
  EXPECT_EQ(mapped.data[mapped.size - 1], 'q');
}

}  // namespace
}  // namespace quillon::desktop::gtk
