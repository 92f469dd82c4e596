/*
 * Serves many commands over one process, with a reader thread that blocks on standard input and an
 * asio loop on the calling thread that does the rest. Each line is posted to the loop and
 * dispatched, and its reply is posted back to the loop before it is written. Because the counters
 * and the output are touched only on the loop, they need no lock and answers never mix within a
 * line. Answers may come in another order than the requests, so a client matches them by id.
 */
#include <iostream>
#include <utility>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "app/cli/cli.h"
#include "app/commands/commands.h"
#include "core/dispatcher.h"
#include "platform/console_end.h"
#include "shield/exit_cleanup.h"

namespace quillon::cli {
namespace {

// One rpc session: the calling thread is the event loop; a reader thread feeds it lines.
class RpcSession {
 public:
  explicit RpcSession(Services services)
      : services_(std::move(services)), ctx_{state_, runtime_, services_}, table_(make_command_table()) {}

  int run() {
    platform::end_on_console_request([this] { exit_cleanup(ctx_); });
    // Without this guard run() could return while the reader waits for input or a task is still on
    // the runtime, since the loop sees neither as work.
    auto keep_alive = asio::make_work_guard(loop_);
    std::thread reader([this] {
      std::string line;
      while (std::getline(std::cin, line)) asio::post(loop_, [this, line] { handle(line); });
      asio::post(loop_, [this] {
        input_closed_ = true;
        stop_when_idle();
      });
    });
    // Set after the reader starts, yet in time: stop_when_idle runs only in handlers, and those
    // run only inside run() below.
    guard_ = &keep_alive;
    loop_.run();
    reader.join();
    exit_cleanup(ctx_);
    platform::end_on_console_request(nullptr);
    runtime_.shutdown();
    return 0;
  }

 private:
  void handle(const std::string& line) {
    // Blank lines get no answer; the \r covers input with Windows line ends.
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    Json request;
    try {
      request = parse_json(line);
    } catch (const std::exception& e) {
      return answer(nullptr, "error", std::string("invalid request line: ") + e.what());
    }
    // A request without an id is still run and is answered with a null id.
    Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
    if (!request.is_object() || !request.contains("command") || !request["command"].is_string())
      return answer(id, "error", "invalid request line: expected {\"id\":…,\"command\":\"…\",\"args\":{…}}");
    // Missing and null args both become {}, so {"id":7,"command":"get_shield_status"} is a full
    // request.
    const Json args = request.contains("args") && !request["args"].is_null() ? request["args"] : Json::object();

    ++in_flight_;
    dispatch(table_, ctx_, request["command"].get<std::string>(), args, [this, id](CommandOutcome outcome) {
      // The reply may arrive on a runtime thread, so the answer and the count move to the loop. id
      // is captured by value because handle has returned by then.
      asio::post(loop_, [this, id, outcome = std::move(outcome)] {
        if (outcome.kind == CommandOutcome::Kind::ok)
          answer(id, "ok", outcome.value);
        else
          answer(id, "error", outcome.text);
        --in_flight_;
        stop_when_idle();
      });
    });
  }

  void answer(const Json& id, const char* key, const Json& value) {
    Json line = Json::object();
    line["id"] = id;
    line[key] = value;
    std::cout << to_compact_json(line) << std::endl;
  }

  // Called when input closes and after each answer, as either may come last. With two commands
  // running at the close, the count goes 2, 1, 0 and only the last answer releases the loop.
  void stop_when_idle() {
    if (input_closed_ && in_flight_ == 0) guard_->reset();
  }

  // ctx_ holds references to the three members above it, so they must stay declared before it.
  AppRuntimeState state_;
  AsyncRuntime runtime_;
  Services services_;
  AppContext ctx_;
  CommandTable table_;
  asio::io_context loop_;
  asio::executor_work_guard<asio::io_context::executor_type>* guard_ = nullptr;
  bool input_closed_ = false;
  int in_flight_ = 0;
};

}  // namespace

int run_rpc(Services services) {
  RpcSession session(std::move(services));
  return session.run();
}

}  // namespace quillon::cli
