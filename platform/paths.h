#pragma once
// Where the platform keeps things: the user's local application data, our own executable,
// the working folder, and program lookup on the search path.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillon::platform {

// The user's local application data folder (Linux: $XDG_DATA_HOME, else ~/.local/share).
std::optional<std::filesystem::path> local_app_data_dir();

// The user's home folder (Linux: $HOME; Windows: %USERPROFILE%).
std::optional<std::filesystem::path> user_home_dir();

std::optional<std::filesystem::path> own_executable_path();
std::optional<std::filesystem::path> current_dir();

// The file name of a program on this platform ("mihomo" on Linux, "mihomo.exe" on Windows).
std::string program_file_name(std::string_view stem);

// The suffix of program files on this platform ("" on Linux, ".exe" on Windows).
std::string_view program_suffix();

// The first match of a program on the search path, or none.
std::optional<std::filesystem::path> find_program_on_path(std::string_view file_name);

}  // namespace quillon::platform
