#pragma once
// Runs a program to completion with the given standard input, capturing its output, bounded by a
// time limit after which it is killed.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillon::tests {

struct ProgramRun {
  int exit_code = -1;  // -1 when killed by a signal or by the time limit
  bool timed_out = false;
  std::string out;
  std::string err;
};

// `env` entries are added to (or, with none, removed from) the inherited environment.
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input = "",
                       const std::map<std::string, std::optional<std::string>>& env = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(30));

// The built `quillon` program (the build folder comes from QUILLON_BUILD_DIR).
std::filesystem::path quillon_program();

}  // namespace quillon::tests
