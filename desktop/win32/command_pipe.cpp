#include "desktop/win32/command_pipe.h"

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "platform/windows/process_user.h"
#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"
#include "platform/windows/win_handle.h"

namespace quillon::desktop::win32 {
namespace {

constexpr DWORD kMaxMessage = 1024 * 1024;

std::wstring sid_text(const std::vector<BYTE>& user) {
  platform::LocalMemory<wchar_t> text;
  if (user.empty() || !::ConvertSidToStringSidW(platform::user_sid(user), text.out())) return {};
  return text.get();
}

// Per user: another user's program neither shares nor can squat the name this user's programs use.
std::wstring pipe_name(std::string_view application_id) {
  return L"\\\\.\\pipe\\quillon-" + platform::widen(application_id) + L"-" + sid_text(platform::own_user());
}

bool write_all(HANDLE pipe, const std::string& text) {
  DWORD written = 0;
  return ::WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

// One line, without its newline; none when the peer went away first or sent too much.
std::optional<std::string> read_line(HANDLE pipe) {
  std::string text;
  char chunk[4096];
  while (text.find('\n') == std::string::npos) {
    DWORD got = 0;
    if (!::ReadFile(pipe, chunk, sizeof(chunk), &got, nullptr) || got == 0) return std::nullopt;
    text.append(chunk, got);
    if (text.size() > kMaxMessage) return std::nullopt;
  }
  return text.substr(0, text.find('\n'));
}

Result<CommandOutcome> outcome_from(const std::string& line) {
  auto outcome = outcome_from_json(parse_json_or_discarded(line));
  if (!outcome) return fail("the running quillon gave no readable answer");
  return std::move(*outcome);
}

}  // namespace

CommandPipeServer::~CommandPipeServer() { stop(); }

platform::UniqueHandle CommandPipeServer::make_instance(bool first) {
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), security_.get(), FALSE};
  return platform::UniqueHandle(
      ::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kMaxMessage,
                         kMaxMessage, 0, &attributes));
}

Status CommandPipeServer::start(std::string_view application_id, PipeDispatch dispatch) {
  me_ = platform::own_user();
  const std::wstring sid = sid_text(me_);
  if (sid.empty()) return fail("quillon could not read its own user's identity: " + platform::last_error_text());
  // Full access for this user only; no one else may open the pipe.
  const std::wstring descriptor = L"D:P(A;;GA;;;" + sid + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, security_.out(),
                                                              nullptr))
    return fail("the command pipe's access list could not be made: " + platform::last_error_text());
  name_ = pipe_name(application_id);
  platform::UniqueHandle first = make_instance(true);
  if (!first) return fail("the command pipe could not be made: " + platform::last_error_text());
  dispatch_ = std::move(dispatch);
  thread_ = std::thread([this, first = std::move(first)]() mutable { serve(std::move(first)); });
  return {};
}

void CommandPipeServer::serve(platform::UniqueHandle first) {
  platform::UniqueHandle pipe = std::move(first);
  while (!stopping_) {
    if (!pipe) pipe = make_instance(false);
    if (!pipe) break;  // the system refused a new instance: nothing more is served
    if (!::ConnectNamedPipe(pipe.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
      pipe.reset();
      continue;
    }
    if (stopping_) break;
    ULONG client = 0;
    if (!::GetNamedPipeClientProcessId(pipe.get(), &client) ||
        !platform::same_user(platform::process_user(client), me_)) {
      ::DisconnectNamedPipe(pipe.get());
      pipe.reset();
      continue;
    }
    const auto line = read_line(pipe.get());
    const Json request = line ? parse_json_or_discarded(*line) : Json();
    CommandOutcome outcome{CommandOutcome::Kind::rejected, nullptr, "invalid forwarded command"};
    if (request.is_object() && request.contains("command") && request["command"].is_string()) {
      std::promise<CommandOutcome> answered;
      auto answer = answered.get_future();
      auto settle = std::make_shared<std::promise<CommandOutcome>>(std::move(answered));
      dispatch_(request["command"].get<std::string>(), request.contains("args") ? request["args"] : Json::object(),
                [settle](CommandOutcome result) { settle->set_value(std::move(result)); });
      // A program that is ending may never run it; the caller is told instead of left waiting.
      if (answer.wait_for(std::chrono::minutes(5)) == std::future_status::ready)
        outcome = answer.get();
      else
        outcome = {CommandOutcome::Kind::failed, nullptr, "the running quillon did not finish the command"};
    }
    write_all(pipe.get(), to_compact_json(outcome_to_json(outcome)) + "\n");
    ::FlushFileBuffers(pipe.get());
    ::DisconnectNamedPipe(pipe.get());
    pipe.reset();
  }
}

void CommandPipeServer::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // Wakes the waiting ConnectNamedPipe.
  platform::UniqueHandle wake(
      ::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  wake.reset();
  thread_.join();
}

std::optional<Result<CommandOutcome>> ask_running_program(std::string_view application_id, std::string_view command,
                                                          const Json& args) {
  const std::wstring name = pipe_name(application_id);
  platform::UniqueHandle pipe;
  for (int attempt = 0; attempt < 50; ++attempt) {
    pipe.reset(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) break;
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (::GetLastError() != ERROR_PIPE_BUSY) return Result<CommandOutcome>(fail(platform::last_error_text()));
    ::WaitNamedPipeW(name.c_str(), 200);
  }
  if (!pipe) return Result<CommandOutcome>(fail("the running quillon did not answer"));
  ULONG server = 0;
  if (!::GetNamedPipeServerProcessId(pipe.get(), &server) ||
      !platform::same_user(platform::process_user(server), platform::own_user()))
    return Result<CommandOutcome>(fail("the running quillon belongs to another user"));
  const Json request{{"command", std::string(command)}, {"args", args}};
  if (!write_all(pipe.get(), to_compact_json(request) + "\n"))
    return Result<CommandOutcome>(fail("the running quillon did not take the command: " + platform::last_error_text()));
  const auto line = read_line(pipe.get());
  if (!line) return Result<CommandOutcome>(fail("the running quillon did not answer"));
  return outcome_from(*line);
}

}  // namespace quillon::desktop::win32
