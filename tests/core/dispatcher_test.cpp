/*
 * Checks how a command table turns a name and JSON arguments into one outcome: ok with a value,
 * failed with a text, or rejected before the handler is entered. The sample handlers share a run
 * counter that belongs to the test, and that counter is what tells a rejected call from one that
 * was handled. Handlers come in two forms, plain functions on the event loop and coroutine tasks,
 * and both have to settle in the same way.
 */
#include "core/dispatcher.h"

#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/command_harness.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

struct Harness : tests::CommandHarness {
  Harness() : CommandHarness({}, 2, 2) {}
};

// The handlers keep a reference to runs, so the counter must outlive the table. Argument names
// pair with the template types by position: "host" is read as std::string, "port" as
// std::uint16_t.
CommandTable sample_table(int& runs) {
  CommandTable table;
  table.add_event_loop<std::string, std::uint16_t>(
      "echo_port", {"host", "port"}, [&runs](AppContext&, const std::string& host, std::uint16_t port) -> Result<Json> {
        ++runs;
        return Json(host + ":" + std::to_string(port));
      });
  table.add_event_loop<RoutingMode>("fail_with_text", {"mode"}, [&runs](AppContext&, RoutingMode) -> Result<Json> {
    ++runs;
    return fail("状态锁异常");
  });
  table.add_task<std::optional<IspLandingConfig>>(
      "task_landing", {"ispLanding"},
      [&runs](AppContext&, std::optional<IspLandingConfig> landing) -> asio::awaitable<Result<Json>> {
        // An awaitable starts only when it is awaited, so this counts tasks that really ran, not
        // tasks that were merely created.
        ++runs;
        co_return landing ? Json(*landing) : Json(nullptr);
      });
  return table;
}

TEST(Dispatcher, RunsHandlersWithDecodedArgumentsAndSettlesOnce) {
  int runs = 0;
  Harness h;
  const CommandTable table = sample_table(runs);

  // An argument the command does not declare is passed over and does not cause a rejection.
  auto ok = h.call(table, "echo_port", {{"host", "127.0.0.1"}, {"port", 7890}, {"ignored", true}});
  EXPECT_EQ(ok.kind, CommandOutcome::Kind::ok);
  EXPECT_EQ(ok.value, "127.0.0.1:7890");

  auto failed = h.call(table, "fail_with_text", {{"mode", "global"}});
  EXPECT_EQ(failed.kind, CommandOutcome::Kind::failed);
  EXPECT_EQ(failed.text, "状态锁异常");

  auto task = h.call(table, "task_landing", {{"ispLanding", {{"enabled", true}, {"server", "h"}, {"port", 1}}}});
  EXPECT_EQ(task.kind, CommandOutcome::Kind::ok);
  // The call sent no scope, so this value was filled in as a default.
  EXPECT_EQ(task.value["scope"], "ai_only");
  EXPECT_EQ(h.call(table, "task_landing", Json::object()).value, nullptr);  // optional: missing means none
  // One echo, one failure and two landing calls make four; a handler run twice for one call would
  // push the count higher.
  EXPECT_EQ(runs, 4);
}

TEST(Dispatcher, RejectsBeforeAnyHandlerRuns) {
  int runs = 0;
  Harness h;
  const CommandTable table = sample_table(runs);
  // Numbers are neither wrapped nor converted: 65536 is one past the largest std::uint16_t, -1
  // lies below its range, and "80" is a string. Command names are compared exactly, so other
  // capitals or a trailing space make an unknown command.
  const struct {
    const char* name;
    Json args;
    const char* text_part;
  } cases[] = {
      {"provision_server", Json::object(), "provision_server"},
      {"ECHO_PORT", {{"host", "h"}, {"port", 1}}, "ECHO_PORT"},
      {"echo_port ", {{"host", "h"}, {"port", 1}}, "not found"},
      {"echo_port", {{"port", 1}}, "`host`"},
      {"echo_port", {{"host", "h"}, {"port", 65536}}, "`port`"},
      {"echo_port", {{"host", "h"}, {"port", -1}}, "`port`"},
      {"echo_port", {{"host", "h"}, {"port", "80"}}, "`port`"},
      {"echo_port", {{"host", 5}, {"port", 1}}, "`host`"},
      {"echo_port", Json::array(), "JSON object"},
      {"fail_with_text", {{"mode", "fast"}}, "`mode`"},
      {"task_landing", {{"ispLanding", {{"enabled", true}}}}, "`ispLanding`"},
  };
  for (const auto& c : cases) {
    auto outcome = h.call(table, c.name, c.args);
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::rejected) << c.name << " " << c.args;
    EXPECT_NE(outcome.text.find(c.text_part), std::string::npos) << outcome.text;
    // When an argument is at fault, the text must name the command as well as the argument.
    if (std::string_view(c.name) == "echo_port") {
      EXPECT_NE(outcome.text.find("echo_port"), std::string::npos);
    }
  }
  EXPECT_EQ(runs, 0);
}

TEST(Dispatcher, AHandlerThatThrowsIsSettledAsAFailure) {
  CommandTable table;
  table.add_event_loop<>("loop_throws_error", {},
                         [](AppContext&) -> Result<Json> { throw std::runtime_error("状态文件损坏"); });
  table.add_event_loop<>("loop_throws_other", {}, [](AppContext&) -> Result<Json> { throw 7; });
  table.add_task<>("task_throws_error", {}, [](AppContext&) -> asio::awaitable<Result<Json>> {
    throw std::runtime_error("状态文件损坏");
    // Never reached, but the co_return is what makes this lambda a coroutine. Without it the
    // exception would leave at the call itself and not while the task is awaited, which is the
    // path tested here.
    co_return Json(nullptr);
  });
  table.add_task<>("task_throws_other", {}, [](AppContext&) -> asio::awaitable<Result<Json>> {
    throw 7;
    co_return Json(nullptr);
  });
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"loop_throws_error", "状态文件损坏"},
      {"loop_throws_other", "unknown failure"},
      {"task_throws_error", "状态文件损坏"},
      {"task_throws_other", "unknown failure"},
  };
  Harness h;
  for (const auto& c : cases) {
    const auto outcome = h.call(table, c.name, Json::object());
    EXPECT_EQ(outcome.kind, CommandOutcome::Kind::failed) << c.name;
    EXPECT_EQ(outcome.text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace quillon
