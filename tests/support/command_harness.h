#pragma once
// One way for a test to drive commands: the runtime state, the asynchronous runtime and the
// context a command table's handlers receive, and a call that waits for the command's one answer.
// A test program that uses it links the core layer (or a layer above it).

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/dispatcher.h"

namespace quillon::tests {

// Dispatches one command and waits for its answer. A command that never settles throws (the test
// fails) instead of hanging the test; the reply keeps its promise alive should it come later.
inline CommandOutcome call_command(const CommandTable& table, AppContext& ctx, std::string_view name,
                                   const Json& args = Json::object(),
                                   std::chrono::seconds limit = std::chrono::seconds(90)) {
  auto settled = std::make_shared<std::promise<CommandOutcome>>();
  auto answer = settled->get_future();
  dispatch(table, ctx, name, args, [settled](CommandOutcome outcome) { settled->set_value(std::move(outcome)); });
  if (answer.wait_for(limit) != std::future_status::ready)
    throw std::runtime_error("no answer to " + std::string(name));
  return answer.get();
}

// What the commands of one test share. `services` are the test's own seams, which must outlive
// the harness (declare them before it): the runtime's threads end when the harness does. The
// table starts empty: a test registers the commands it drives, or assigns the whole table.
struct CommandHarness {
  explicit CommandHarness(Services seams = {}, unsigned task_threads = 2, unsigned blocking_threads = 4)
      : runtime(task_threads, blocking_threads), services(seams) {}
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  CommandOutcome call(std::string_view name, const Json& args = Json::object()) {
    return call_command(table, ctx, name, args);
  }
  CommandOutcome call(const CommandTable& other, std::string_view name, const Json& args = Json::object()) {
    return call_command(other, ctx, name, args);
  }

  AppRuntimeState state;
  AsyncRuntime runtime;
  Services services;
  AppContext ctx{state, runtime, services};
  CommandTable table;
};

}  // namespace quillon::tests
