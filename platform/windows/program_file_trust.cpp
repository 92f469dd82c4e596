#include "platform/program_file_trust.h"

namespace quillon::platform {

std::optional<std::string> program_file_distrust(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return "不是普通文件";
  return std::nullopt;
}

}  // namespace quillon::platform
