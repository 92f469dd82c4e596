#pragma once
// The command surface outside the window: one command per process (`invoke`), or JSON lines on
// standard input and output (`rpc`).

#include <optional>
#include <string>

#include "app/services.h"

namespace quillon::cli {

// Exit status: 0 with the result as compact JSON on stdout; 1 with the command's error text on
// stderr; 2 when the call is rejected (unknown command, bad or missing arguments).
int run_invoke(Services services, const std::string& command, const std::optional<std::string>& json_args);

// Answers each line {"id":…,"command":"…","args":{…}} with {"id":…,"ok":VALUE} or
// {"id":…,"error":"TEXT"} until standard input closes; then runs the exit cleanup.
int run_rpc(Services services);

std::string usage();

}  // namespace quillon::cli
