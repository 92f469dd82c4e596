#pragma once
// What the test helpers need from the system they run on, in the form each platform offers it
// (tests/support/posix/, tests/support/windows/; CMake picks one).

#include <filesystem>
#include <optional>
#include <string>

namespace quillon::tests {

// A new folder of the test's own in the system's temporary folder, private to the user. Throws
// when it cannot be made.
std::filesystem::path make_temp_dir();

// The variable's value; none when it is not set.
std::optional<std::string> environment_variable(const std::string& name);
// Sets (or, with none, removes) a variable of this process and of the programs it starts.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// Where the user's local application data folder is configured for this process and the programs
// it starts (Linux: XDG_DATA_HOME; Windows: the Local AppData folder of the user's shell folders),
// as the text stored there; none when nothing is stored.
std::optional<std::string> local_app_data_setting();
void set_local_app_data_setting(const std::optional<std::string>& value);

// Whether environment variable names ignore case (Windows: HTTP_PROXY and http_proxy are one).
bool environment_names_ignore_case();

// What the program calls the platform the tests run on ("linux", "windows"), and the file name of
// the proxy core's program there ("mihomo", "mihomo.exe").
std::string expected_os_name();
std::string expected_core_program_name();

}  // namespace quillon::tests
