// A small Windows program the process tests start; its first argument says what it does.
//   exit CODE               exits with the 32-bit code
//   print OUT ERR           writes OUT to standard output and ERR to standard error
//   echo-args ARGS…         writes each argument as received, each followed by a NUL
//   sleep [PIDFILE]         writes its process id to PIDFILE (when given), then sleeps
//   launch-sleeper PIDFILE  starts `sleep PIDFILE` with launch_hidden, then sleeps
//   wait-for-break          says "ready", then waits for Ctrl+Break or Ctrl+C and exits with 42
//   cleanup-on-console      says "ready", then waits for the console to ask it to end, when its
//                           end_on_console_request cleanup says "cleaned up"
//   own-path                writes own_executable_path() as UTF-8
//   stop-waiter LOG [MODE]  starts MODE (`wait-for-break` unless named) with launch_hidden and its
//                           output in LOG, then stops it with terminate_and_wait and exits with its
//                           exit code
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/console_end.h"
#include "platform/paths.h"
#include "platform/windows/unicode.h"

namespace {
using quillon::platform::narrow;

void write_out(DWORD stream, const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void write_pid_file(const std::wstring& path) {
  const std::string id = std::to_string(::GetCurrentProcessId());
  HANDLE file = ::CreateFileW((path + L".tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW((path + L".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

BOOL WINAPI on_break(DWORD event) {
  if (event != CTRL_BREAK_EVENT && event != CTRL_C_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  write_out(STD_OUTPUT_HANDLE, "stopped politely\n");
  ::ExitProcess(42);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** raw = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args(raw, raw + count);
  ::LocalFree(raw);
  if (args.size() < 2) return 2;
  const std::wstring& mode = args[1];
  if (mode == L"exit" && args.size() == 3) ::ExitProcess(static_cast<UINT>(std::stoul(args[2])));
  if (mode == L"print" && args.size() == 4) {
    write_out(STD_OUTPUT_HANDLE, narrow(args[2]));
    write_out(STD_ERROR_HANDLE, narrow(args[3]));
    return 0;
  }
  if (mode == L"echo-args") {
    for (size_t i = 2; i < args.size(); ++i) write_out(STD_OUTPUT_HANDLE, narrow(args[i]) + std::string(1, '\0'));
    return 0;
  }
  if (mode == L"sleep") {
    if (args.size() == 3) write_pid_file(args[2]);
    ::Sleep(INFINITE);
  }
  if (mode == L"launch-sleeper" && args.size() == 3) {
    const auto self = quillon::platform::own_executable_path();
    auto child = quillon::platform::launch_hidden({*self, {"sleep", narrow(args[2])}, std::nullopt});
    if (!child) return 3;
    ::Sleep(INFINITE);
  }
  if (mode == L"wait-for-break") {
    ::SetConsoleCtrlHandler(on_break, TRUE);
    write_out(STD_OUTPUT_HANDLE, "ready\n");
    ::Sleep(INFINITE);
  }
  if (mode == L"cleanup-on-console") {
    quillon::platform::end_on_console_request([] { write_out(STD_OUTPUT_HANDLE, "cleaned up\n"); });
    write_out(STD_OUTPUT_HANDLE, "ready\n");
    ::Sleep(INFINITE);
  }
  if (mode == L"stop-waiter" && (args.size() == 3 || args.size() == 4)) {
    const auto self = quillon::platform::own_executable_path();
    const std::string waiter = args.size() == 4 ? narrow(args[3]) : "wait-for-break";
    auto child = quillon::platform::launch_hidden({*self, {waiter}, std::filesystem::path(args[2])});
    if (!child) return 3;
    ::Sleep(1000);  // time to say "ready" and install its handler
    (*child)->terminate_and_wait();
    const auto state = (*child)->try_wait();
    return state && *state ? static_cast<int>((*state)->value) : 4;
  }
  if (mode == L"own-path") {
    write_out(STD_OUTPUT_HANDLE, quillon::platform::path_text(*quillon::platform::own_executable_path()));
    return 0;
  }
  return 2;
}
