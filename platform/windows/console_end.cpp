#include "platform/console_end.h"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>

namespace quillon::platform {
namespace {

std::mutex cleanup_mutex;
std::function<void()> pending_cleanup;

// Runs on a thread of its own while the program goes on; a second request waits for the first
// one's cleanup. Once it is done nothing else of the program needs to run, and its other threads
// may hold locks that a normal exit would wait for.
BOOL WINAPI on_console_request(DWORD) {
  {
    const std::lock_guard<std::mutex> held(cleanup_mutex);
    if (pending_cleanup) std::exchange(pending_cleanup, nullptr)();
  }
  std::cout.flush();
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

void end_on_console_request(std::function<void()> cleanup) {
  static const bool installed = ::SetConsoleCtrlHandler(on_console_request, TRUE);
  (void)installed;
  const std::lock_guard<std::mutex> held(cleanup_mutex);
  pending_cleanup = std::move(cleanup);
}

}  // namespace quillon::platform
