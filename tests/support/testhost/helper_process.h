#pragma once
// Helper programs that tests run beside themselves (proxies, a private message bus, its mocked
// services): Linux programs, started with posix_spawn (under Wine: by the host broker, see
// tests/support/windows/host_program.h), their output sent to a file, and always ended (TERM,
// then KILL after a grace) when the owner goes out of scope.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillon::tests {

class HelperProcess {
 public:
  // argv[0] is the program, looked up on PATH when it has no "/". Output goes to `log` (or is
  // discarded when empty). Throws when the program cannot be started.
  explicit HelperProcess(std::vector<std::string> argv, std::filesystem::path log = {});
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // False once the process has ended (it is then reaped).
  bool running();
  // Ends the process now; harmless when it has already ended.
  void stop();

 private:
  struct Process;  // the platform's record of the running program
  std::unique_ptr<Process> process_;
};

// The built quillon_testhost program (the build folder comes from QUILLON_BUILD_DIR).
std::filesystem::path quillon_testhost_program();

// Polls until something accepts TCP connections on 127.0.0.1:port, at most `limit`.
bool wait_for_port(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Polls `ready` every 50 ms until it answers true, at most `limit`.
template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace quillon::tests

#include <thread>

#include "tests/support/loopback_peers.h"  // free_loopback_port

template <class Ready>
bool quillon::tests::wait_until(Ready ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}
