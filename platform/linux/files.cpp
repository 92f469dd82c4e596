/*
 * Creates private folders and reads and writes whole files with POSIX calls, reporting failure as
 * the system's error text. New content goes to a temporary sibling that is synced and then renamed
 * over the target, so a reader finds the old content or the new, not a mix.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace quillon {
namespace fs = std::filesystem;

namespace {
std::string errno_text(int error) { return std::strerror(error); }
}  // namespace

Status create_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  // This also resets the mode of a folder that already existed; parents created on the way keep
  // their default mode.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail(ec.message());
  return {};
}

Status write_file_atomically(const fs::path& file, std::string_view content) {
  static thread_local std::mt19937_64 salt{std::random_device{}()};
  const fs::path temp = file.parent_path() / (file.filename().string() + ".tmp-" + std::to_string(salt()));
  // O_EXCL refuses a name already taken, and the 0600 mode carries over to the final file,
  // whatever the replaced one had.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and unlink may overwrite errno.
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(errno_text(error));
    }
    // A write may take less than asked: if 4096 of 10000 bytes go out, the loop continues with the
    // other 5904.
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(errno_text(error));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(errno_text(error));
  }
  return {};
}

Result<std::string> read_whole_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Zero means end of file, so an empty file gives an empty string and not an error.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(errno_text(error));
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace quillon
