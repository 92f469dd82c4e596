/*
 * Builds the help text as one string and leaves the printing to the caller. Its wording has to
 * follow the behaviour elsewhere: the exit statuses come from run_invoke, the "-" form from
 * kArgsFromStandardInput, and the request and answer shapes from the rpc session.
 */
#include "app/cli/cli.h"

#include <string>

#include "base/version.h"

namespace quillon::cli {

std::string usage() {
  // The conversion to std::string makes the first + a string concatenation; the adjacent literals
  // after it are already one literal when the second + runs.
  return "quillon " + std::string(quillon::kVersion) +
         " — dedicated static ISP anti-leak desktop shield for Claude and AI work\n"
         "\n"
         "Usage:\n"
         "  quillon                              start the desktop program (or bring it to the front)\n"
         "  quillon --help                       show this help\n"
         "  quillon invoke COMMAND [JSON-ARGS]   run one command and print its result as JSON\n"
         "  quillon invoke COMMAND -             the same, reading JSON-ARGS from standard input\n"
         "  quillon rpc                          answer JSON-line requests on stdin until it closes\n"
         "\n"
         "invoke exits 0 with the result on stdout, 1 with the command's error on stderr, and 2 when\n"
         "the command is unknown or its arguments are missing or invalid. While the desktop program\n"
         "runs, invoke hands the command to it. Pass a password on standard input (-) or through rpc:\n"
         "the command line can be read by every user of the machine.\n"
         "rpc reads lines {\"id\":…,\"command\":\"…\",\"args\":{…}} and answers each with\n"
         "{\"id\":…,\"ok\":VALUE} or {\"id\":…,\"error\":\"TEXT\"}.\n"
         "Set QUILLON_SAFE_MODE=1 to run without changing any host network setting.\n";
}

}  // namespace quillon::cli
