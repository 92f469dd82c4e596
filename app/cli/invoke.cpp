/*
 * Runs one command for a process that then ends, and turns its outcome into output and an exit
 * status. run_invoke parses the arguments, offers the command to the forwarder, and falls back to
 * run_here when the forwarder returns no value. run_here builds its own state and runtime, waits
 * for the single reply and cleans up before anything is printed.
 */
#include <future>
#include <iostream>
#include <sstream>
#include <utility>

#include "app/cli/cli.h"
#include "app/commands/commands.h"
#include "core/dispatcher.h"
#include "platform/console_end.h"
#include "shield/exit_cleanup.h"

namespace quillon::cli {
namespace {

int print_outcome(const CommandOutcome& outcome) {
  switch (outcome.kind) {
    case CommandOutcome::Kind::ok:
      std::cout << to_compact_json(outcome.value) << std::endl;
      return 0;
    case CommandOutcome::Kind::failed:
      std::cerr << outcome.text << std::endl;
      return 1;
    case CommandOutcome::Kind::rejected:
      std::cerr << "quillon: " << outcome.text << std::endl;
      return 2;
  }
  // Reached only if kind holds a value outside the three enumerators; it counts as a failure.
  return 1;
}

CommandOutcome run_here(Services services, const std::string& command, const Json& args) {
  AppRuntimeState state;
  AsyncRuntime runtime;
  AppContext ctx{state, runtime, services};
  const CommandTable table = make_command_table();

  // The handler refers to the local ctx, so it is cleared below before this function returns.
  platform::end_on_console_request([&ctx] { exit_cleanup(ctx); });
  // The promise serves both kinds of command: an event-loop command settles it before dispatch
  // returns, while a task settles it later from a runtime thread and get() blocks until then.
  std::promise<CommandOutcome> settled;
  dispatch(table, ctx, command, args, [&settled](CommandOutcome outcome) { settled.set_value(std::move(outcome)); });
  CommandOutcome outcome = settled.get_future().get();
  exit_cleanup(ctx);
  platform::end_on_console_request(nullptr);
  runtime.shutdown();
  return outcome;
}

// Arguments given on the command line can be read by every user of the machine (the process
// list); a password is passed on standard input instead.
std::string read_standard_input() {
  std::ostringstream text;
  text << std::cin.rdbuf();
  return text.str();
}

}  // namespace

int run_invoke(Services services, const std::string& command, const std::optional<std::string>& json_args,
               const InvokeForwarder& forward) {
  Json args = Json::object();
  if (json_args) {
    try {
      // Only the JSON syntax is checked here; whether the values fit the command is decided by
      // dispatch, or by the program it is forwarded to.
      args = parse_json(*json_args == kArgsFromStandardInput ? read_standard_input() : *json_args);
    } catch (const std::exception& e) {
      std::cerr << "quillon: JSON-ARGS is not valid JSON: " << e.what() << "\n";
      return 2;
    }
  }

  if (forward) {
    // An empty optional means run it here. A value holding an error ends with status 1 and the
    // command is not tried again in this process.
    if (auto answered = forward(command, args)) {
      if (!*answered) {
        std::cerr << "quillon: the running quillon program did not answer: " << answered->error() << std::endl;
        return 1;
      }
      return print_outcome(**answered);
    }
  }
  return print_outcome(run_here(std::move(services), command, args));
}

}  // namespace quillon::cli
