#pragma once
// The last word of the command-line forms when their console asks them to end.

#include <functional>

namespace quillon::platform {

// Runs `cleanup` once when the console asks the program to end, then ends it; a later call
// replaces the cleanup (an empty one: nothing is left to undo). Windows: Ctrl+C, Ctrl+Break, the
// console window closed, log-off and shutdown. Linux: SIGINT, SIGTERM and SIGHUP, after which the
// program ends by the same signal.
void end_on_console_request(std::function<void()> cleanup);

}  // namespace quillon::platform
