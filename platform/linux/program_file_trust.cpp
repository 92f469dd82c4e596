#include "platform/program_file_trust.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {
namespace fs = std::filesystem;

namespace {

bool owned_by_us_or_root(const struct stat& info) { return info.st_uid == ::geteuid() || info.st_uid == 0; }

// The first folder from `file`'s own up to the root that others may write without the sticky bit.
std::optional<fs::path> open_folder_on_the_way(const fs::path& file) {
  for (fs::path dir = file.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return dir;
    if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0) return dir;
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> program_file_distrust(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "不是普通文件";
  if (!owned_by_us_or_root(info)) return "文件属于其他用户";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "文件可被其他用户改写";
  std::error_code ec;
  const fs::path resolved = fs::canonical(file, ec);
  if (ec) return "无法确认文件的真实位置";
  for (const fs::path& way : {fs::absolute(file, ec), resolved})
    if (auto open = open_folder_on_the_way(way)) return "所在文件夹 " + open->string() + " 可被其他用户改写";
  return std::nullopt;
}

}  // namespace quillon::platform
