/*
 * Starts a helper program with posix_spawnp and ends it again at the latest in the destructor.
 * running() also collects the exit status, and the reaped flag it sets keeps stop() from
 * signalling a process id that the system may have given to another process.
 */
#include "tests/support/testhost/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quillon::tests {

struct HelperProcess::Process {
  pid_t pid = -1;
  bool reaped = false;
};

HelperProcess::HelperProcess(std::vector<std::string> argv, std::filesystem::path log)
    : process_(std::make_unique<Process>()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = log.empty() ? "/dev/null" : log.string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error shares the descriptor opened for standard output, so both go to the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  // The error number is the return value, not errno. If the constructor throws, the destructor
  // does not run, so stop() never sees a pid that was not started.
  const int error = posix_spawnp(&process_->pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
}

HelperProcess::~HelperProcess() { stop(); }

bool HelperProcess::running() {
  if (process_->reaped) return false;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs.
  if (::waitpid(process_->pid, &status, WNOHANG) == process_->pid) process_->reaped = true;
  return !process_->reaped;
}

void HelperProcess::stop() {
  if (!running()) return;
  ::kill(process_->pid, SIGTERM);
  // Up to 100 waits of 20 ms, about 2 seconds, before SIGKILL.
  for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (running()) {
    ::kill(process_->pid, SIGKILL);
    int status = 0;
    ::waitpid(process_->pid, &status, 0);
    process_->reaped = true;
  }
}

}  // namespace quillon::tests
