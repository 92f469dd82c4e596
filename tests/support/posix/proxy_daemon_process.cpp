#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/proxy_daemons.h"

namespace quillon::tests {

// The daemon runs in a process group of its own, so the helpers it forks end with it. The group
// leader is reaped only after the whole group has been ended, so the group id cannot be taken by
// another process meanwhile.
struct ProxyDaemon::Process {
  pid_t group = -1;

  ~Process() {
    if (group <= 0) return;
    ::kill(-group, SIGTERM);
    siginfo_t info{};
    for (int i = 0; i < 100; ++i) {
      info.si_pid = 0;
      if (::waitid(P_PID, group, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == group) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-group, SIGKILL);
    ::waitpid(group, nullptr, 0);
  }
};

ProxyDaemon::ProxyDaemon(std::string name, std::uint16_t port)
    : name_(std::move(name)), port_(port), dir_(std::make_unique<TempDir>()) {}
ProxyDaemon::ProxyDaemon(ProxyDaemon&& other) noexcept = default;
ProxyDaemon::~ProxyDaemon() = default;

// Only async-signal-safe calls run between fork and exec: this test process has other threads.
void ProxyDaemon::start_process(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string log_path = log.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  process_ = std::make_unique<Process>();
  process_->group = pid;
}

bool ProxyDaemon::listener_owner_known() const { return true; }

std::optional<std::string> ProxyDaemon::listener_name() const { return name_; }

}  // namespace quillon::tests
