#include "shield/working_folder_core.h"

namespace quillon {

std::vector<std::filesystem::path> working_folder_core_candidates(const std::filesystem::path& working_dir,
                                                                  std::string_view program_name) {
  return {working_dir / "binaries" / program_name, working_dir / kDevelopmentShellFolder / "binaries" / program_name};
}

}  // namespace quillon
