#include "platform/console_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

namespace quillon::platform {
namespace {

constexpr std::array<int, 3> kEndSignals = {SIGINT, SIGTERM, SIGHUP};

std::mutex cleanup_mutex;
std::function<void()> pending_cleanup;
int signal_pipe[2] = {-1, -1};

// A signal handler may do almost nothing: it passes the signal's number to the thread below.
void on_end_signal(int number) {
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

// Runs the cleanup on a thread of its own while the program goes on; a second signal waits for
// the first one's cleanup. The program then ends by the signal itself, as its parent expects;
// its other threads may hold locks that a normal exit would wait for.
void end_on_signals() {
  unsigned char number = 0;
  while (::read(signal_pipe[0], &number, 1) != 1) {
  }
  {
    const std::lock_guard<std::mutex> held(cleanup_mutex);
    if (pending_cleanup) std::exchange(pending_cleanup, nullptr)();
  }
  // Not every stream: the reader of standard input holds its lock while it waits for a line.
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::signal(number, SIG_DFL);
  ::kill(::getpid(), number);
  ::_exit(128 + number);
}

bool install_handlers() {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return false;
  std::thread(end_on_signals).detach();
  struct sigaction action = {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kEndSignals) ::sigaction(number, &action, nullptr);
  return true;
}

}  // namespace

void end_on_console_request(std::function<void()> cleanup) {
  static const bool installed = install_handlers();
  (void)installed;
  const std::lock_guard<std::mutex> held(cleanup_mutex);
  pending_cleanup = std::move(cleanup);
}

}  // namespace quillon::platform
