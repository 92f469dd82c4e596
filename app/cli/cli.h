#pragma once
// The command surface outside the window: one command per process (`invoke`), or JSON lines on
// standard input and output (`rpc`).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/dispatcher.h"
#include "platform/services.h"

namespace quillon::cli {

// Hands a command to the desktop program when one is running: none when none runs; otherwise its
// answer, or the error text when it could not be asked.
using InvokeForwarder =
    std::function<std::optional<Result<CommandOutcome>>(std::string_view command, const Json& args)>;

// As JSON-ARGS: read the arguments from standard input, where no other user can see them.
inline constexpr std::string_view kArgsFromStandardInput = "-";

// Exit status: 0 with the result as compact JSON on stdout; 1 with the command's error text on
// stderr; 2 when the call is rejected (unknown command, bad or missing arguments). With a
// forwarder, the command runs inside the running desktop program when there is one, and in this
// process otherwise.
int run_invoke(Services services, const std::string& command, const std::optional<std::string>& json_args,
               const InvokeForwarder& forward = {});

// Answers each line {"id":…,"command":"…","args":{…}} with {"id":…,"ok":VALUE} or
// {"id":…,"error":"TEXT"} until standard input closes; then runs the exit cleanup.
int run_rpc(Services services);

std::string usage();

}  // namespace quillon::cli
