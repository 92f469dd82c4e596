#pragma once
// Runs a system tool hidden and collects what it prints, for tools whose answer is their output
// (tzutil).

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillon::platform {

struct ToolOutput {
  DWORD exit_code = 0;
  std::string standard_output;  // raw bytes as printed
  std::string standard_error;
};

// The tool in the system folder (System32) when it is there, else the first on PATH.
std::optional<std::filesystem::path> find_system_tool(std::string_view file_name);

// Runs the tool with the arguments; a tool still running after `limit` is killed and reported
// with its exit code 1. The error is the system's text when the tool cannot be started.
Result<ToolOutput> run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds limit);

}  // namespace quillon::platform
