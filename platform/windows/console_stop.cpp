#include "platform/windows/console_stop.h"

#include <array>
#include <atomic>
#include <mutex>

namespace quillon::platform {
namespace {

constexpr std::array<DWORD, 3> kStandardHandles = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
// The Ctrl+C sent to a borrowed console arrives on a thread of its own, soon after it was sent.
constexpr ULONGLONG kOwnCtrlCMs = 10000;
std::atomic<ULONGLONG> last_sent_ms{0};

// Borrowing the child's console makes the Ctrl+C reach us too; this keeps it from ending us.
// Unlike the "ignore Ctrl+C" flag, a handler is not passed on to the programs we start later. A
// Ctrl+C long after the last one we sent is the user's, and goes on to the other handlers.
BOOL WINAPI survive_ctrl_c(DWORD event) {
  const ULONGLONG sent = last_sent_ms.load();
  return event == CTRL_C_EVENT && sent != 0 && ::GetTickCount64() - sent < kOwnCtrlCMs;
}

}  // namespace

bool ask_console_program_to_stop(DWORD process_id) {
  static std::mutex one_console_at_a_time;
  const std::lock_guard<std::mutex> held(one_console_at_a_time);
  static const bool handler_installed = ::SetConsoleCtrlHandler(survive_ctrl_c, TRUE);
  // Attaching may point our standard handles at the borrowed console; they are put back after.
  std::array<HANDLE, 3> standard{};
  for (size_t i = 0; i < standard.size(); ++i) standard[i] = ::GetStdHandle(kStandardHandles[i]);
  if (!handler_installed || !::AttachConsole(process_id)) return false;
  last_sent_ms.store(::GetTickCount64());
  const bool sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  ::FreeConsole();
  for (size_t i = 0; i < standard.size(); ++i) ::SetStdHandle(kStandardHandles[i], standard[i]);
  return sent;
}

}  // namespace quillon::platform
