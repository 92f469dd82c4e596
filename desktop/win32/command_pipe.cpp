#include "desktop/win32/command_pipe.h"

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "platform/windows/unicode.h"
#include "platform/windows/win_error.h"
#include "platform/windows/win_handle.h"

namespace quillon::desktop::win32 {
namespace {

constexpr DWORD kMaxMessage = 1024 * 1024;

std::vector<BYTE> token_user(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

std::vector<BYTE> process_user(DWORD process_id) {
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  UniqueHandle token;
  if (!process || !::OpenProcessToken(process.get(), TOKEN_QUERY, token.out())) return {};
  return token_user(token.get());
}

std::vector<BYTE> own_user() {
  UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return {};
  return token_user(token.get());
}

bool same_user(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  if (a.empty() || b.empty()) return false;
  return ::EqualSid(reinterpret_cast<const TOKEN_USER*>(a.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(b.data())->User.Sid) != FALSE;
}

std::wstring sid_text(const std::vector<BYTE>& user) {
  wchar_t* text = nullptr;
  if (user.empty() || !::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text))
    return {};
  std::wstring out(text);
  ::LocalFree(text);
  return out;
}

// Per user: another user's program neither shares nor can squat the name this user's programs use.
std::wstring pipe_name(std::string_view application_id) {
  return L"\\\\.\\pipe\\quillon-" + widen(application_id) + L"-" + sid_text(own_user());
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

Json outcome_json(const CommandOutcome& outcome) {
  static constexpr const char* kKinds[] = {"ok", "failed", "rejected"};
  return Json{{"kind", kKinds[static_cast<int>(outcome.kind)]}, {"value", outcome.value}, {"text", outcome.text}};
}

Result<CommandOutcome> outcome_from(const std::string& line) {
  const Json answer = Json::parse(line, nullptr, false);
  if (!answer.is_object() || !answer.contains("kind") || !answer["kind"].is_string())
    return fail("the running quillon gave no readable answer");
  CommandOutcome outcome;
  const std::string kind = answer["kind"].get<std::string>();
  if (kind == "failed")
    outcome.kind = CommandOutcome::Kind::failed;
  else if (kind == "rejected")
    outcome.kind = CommandOutcome::Kind::rejected;
  else if (kind != "ok")
    return fail("the running quillon gave no readable answer");
  if (answer.contains("value")) outcome.value = answer["value"];
  if (answer.contains("text") && answer["text"].is_string()) outcome.text = answer["text"].get<std::string>();
  return outcome;
}

}  // namespace

CommandPipeServer::~CommandPipeServer() { stop(); }

Status CommandPipeServer::start(std::string_view application_id, PipeDispatch dispatch) {
  name_ = pipe_name(application_id);
  dispatch_ = std::move(dispatch);
  thread_ = std::thread([this] { serve(); });
  return {};
}

void CommandPipeServer::serve() {
  const std::vector<BYTE> me = own_user();
  // Full access for this user only; no one else may open the pipe.
  const std::wstring descriptor = L"D:P(A;;GA;;;" + sid_text(me) + L")";
  PSECURITY_DESCRIPTOR security = nullptr;
  if (me.empty() ||
      !::ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &security, nullptr))
    return;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), security, FALSE};
  bool first = true;
  while (!stopping_) {
    UniqueHandle pipe(::CreateNamedPipeW(name_.c_str(),
                                         PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         1, kMaxMessage, kMaxMessage, 0, &attributes));
    if (!pipe) break;  // the name is taken by someone else: nothing is served
    first = false;
    if (!::ConnectNamedPipe(pipe.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) continue;
    if (stopping_) break;
    ULONG client = 0;
    if (!::GetNamedPipeClientProcessId(pipe.get(), &client) || !same_user(process_user(client), me)) {
      ::DisconnectNamedPipe(pipe.get());
      continue;
    }
    const auto line = read_line(pipe.get());
    const Json request = line ? Json::parse(*line, nullptr, false) : Json();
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
    write_all(pipe.get(), to_compact_json(outcome_json(outcome)) + "\n");
    ::FlushFileBuffers(pipe.get());
    ::DisconnectNamedPipe(pipe.get());
  }
  ::LocalFree(security);
}

void CommandPipeServer::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // Wakes the waiting ConnectNamedPipe.
  UniqueHandle wake(::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  wake.reset();
  thread_.join();
}

std::optional<Result<CommandOutcome>> ask_running_program(std::string_view application_id, std::string_view command,
                                                          const Json& args) {
  const std::wstring name = pipe_name(application_id);
  UniqueHandle pipe;
  for (int attempt = 0; attempt < 50; ++attempt) {
    pipe.reset(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) break;
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (::GetLastError() != ERROR_PIPE_BUSY) return Result<CommandOutcome>(fail(last_error_text()));
    ::WaitNamedPipeW(name.c_str(), 200);
  }
  if (!pipe) return Result<CommandOutcome>(fail("the running quillon did not answer"));
  ULONG server = 0;
  if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || !same_user(process_user(server), own_user()))
    return Result<CommandOutcome>(fail("the running quillon belongs to another user"));
  const Json request{{"command", std::string(command)}, {"args", args}};
  if (!write_all(pipe.get(), to_compact_json(request) + "\n"))
    return Result<CommandOutcome>(fail("the running quillon did not take the command: " + last_error_text()));
  const auto line = read_line(pipe.get());
  if (!line) return Result<CommandOutcome>(fail("the running quillon did not answer"));
  return outcome_from(*line);
}

}  // namespace quillon::desktop::win32
