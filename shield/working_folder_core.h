#pragma once
// The proxy core a developer builds into the working folder. Only builds made with the test hooks
// look there: in the release program, whoever can write the folder it is started from would choose
// the program that is handed the ISP password.

#include <filesystem>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr std::string_view kDevelopmentShellFolder = "app";

// `binaries/NAME` and `app/binaries/NAME` under the working folder in builds with the test hooks;
// nothing in a release.
std::vector<std::filesystem::path> working_folder_core_candidates(const std::filesystem::path& working_dir,
                                                                  std::string_view program_name);

}  // namespace quillon
