#pragma once
// `quillon invoke` handing its command to the running desktop program over a named pipe of this
// user's: the pipe admits only this user's processes (its access list and a check of each client's
// token), and the client talks only to a pipe whose server runs as this user.
// One JSON line each way: {"command":NAME,"args":VALUE}, then {"kind":"ok"|"failed"|"rejected",
// "value":VALUE,"text":TEXT}.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/command_outcome.h"
#include "base/json.h"
#include "base/result.h"

namespace quillon::desktop::win32 {

// Runs a forwarded command; called on the pipe's thread, `reply` may be called on any thread.
using PipeDispatch = std::function<void(std::string_view command, const Json& args, CommandReply reply)>;

class CommandPipeServer {
 public:
  ~CommandPipeServer();
  // The error is the system's text.
  Status start(std::string_view application_id, PipeDispatch dispatch);
  void stop();

 private:
  void serve();
  std::wstring name_;
  PipeDispatch dispatch_;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
};

// None when no program of this user listens; otherwise its answer or why it could not be asked.
std::optional<Result<CommandOutcome>> ask_running_program(std::string_view application_id, std::string_view command,
                                                          const Json& args);

}  // namespace quillon::desktop::win32
