/*
 * Chooses the program's mode from its arguments. With none it runs the desktop program; otherwise
 * it handles help, invoke or rpc on the standard streams, and anything else ends with status 2.
 * Only invoke gets a forwarder to a running desktop program, so rpc commands run in their own
 * process.
 */
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/desktop_app.h"
#include "base/version.h"
#include "desktop/desktop_shell.h"
#include "platform/process_arguments.h"

namespace quillon::cli {

std::string usage() {
  return "quillon " + std::string(quillon::kVersion) +
         " — dedicated static ISP anti-leak desktop shield for Claude and AI work\n"
         "\n"
         "Usage:\n"
         "  quillon                              start the desktop program (or bring it to the front)\n"
         "  quillon --help                       show this help\n"
         "  quillon invoke COMMAND [JSON-ARGS]   run one command and print its result as JSON\n"
         "  quillon rpc                          answer JSON-line requests on stdin until it closes\n"
         "\n"
         "invoke exits 0 with the result on stdout, 1 with the command's error on stderr, and 2 when\n"
         "the command is unknown or its arguments are missing or invalid. While the desktop program\n"
         "runs, invoke hands the command to it.\n"
         "rpc reads lines {\"id\":…,\"command\":\"…\",\"args\":{…}} and answers each with\n"
         "{\"id\":…,\"ok\":VALUE} or {\"id\":…,\"error\":\"TEXT\"}.\n"
         "Set QUILLON_SAFE_MODE=1 to run without changing any host network setting.\n";
}

}  // namespace quillon::cli

int main(int argc, char** argv) {
  using namespace quillon::cli;
  const std::vector<std::string> args = quillon::platform::program_arguments(argc, argv);
  // The first element is the program's own name, so a size of one or less means that no argument
  // was given.
  if (args.size() <= 1) {
    const auto shell = quillon::desktop::make_desktop_shell();
    return quillon::run_desktop(*shell, quillon::make_platform_services());
  }
  quillon::platform::use_utf8_standard_streams();
  const std::string& verb = args[1];
  if (verb == "--help" || verb == "-h" || verb == "help") {
    std::cout << usage();
    return 0;
  }
  if (verb == "invoke") {
    // The count includes the program and the verb: "quillon invoke get_autostart" has 3 elements
    // and 4 with JSON-ARGS. JSON split by the shell into several words gives 5 or more and is
    // rejected rather than joined.
    if (args.size() < 3 || args.size() > 4) {
      std::cerr << "quillon: usage: quillon invoke COMMAND [JSON-ARGS]\n";
      return 2;
    }
    // Uses the same application id as the desktop configuration; the two must agree for a running
    // program to be found.
    const InvokeForwarder forward = [](std::string_view command, const quillon::Json& json_args) {
      return quillon::desktop::forward_to_running_program(quillon::kApplicationId, command, json_args);
    };
    return run_invoke(quillon::make_platform_services(), args[2],
                      args.size() == 4 ? std::optional<std::string>(args[3]) : std::nullopt, forward);
  }
  // An extra argument after rpc is not ignored; it falls through to the unknown-arguments error.
  if (verb == "rpc" && args.size() == 2) return run_rpc(quillon::make_platform_services());
  std::cerr << "quillon: unknown arguments; see quillon --help\n";
  return 2;
}
