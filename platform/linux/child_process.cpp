#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace quillon::platform {
namespace {

constexpr auto kTerminateGrace = std::chrono::seconds(2);
constexpr auto kReapPollStep = std::chrono::milliseconds(10);

std::string errno_text(int error) { return std::strerror(error); }

ExitStatus to_exit_status(int status) {
  if (WIFSIGNALED(status)) return {ExitStatus::Kind::signal, static_cast<std::uint32_t>(WTERMSIG(status))};
  return {ExitStatus::Kind::code, static_cast<std::uint32_t>(WEXITSTATUS(status))};
}

class LinuxChild final : public ChildProcess {
 public:
  explicit LinuxChild(pid_t pid) : pid_(pid) {}

  Result<std::optional<ExitStatus>> try_wait() override {
    if (exit_) return exit_;
    if (lost_) return fail(errno_text(ECHILD));
    int status = 0;
    pid_t answer;
    do answer = ::waitpid(pid_, &status, WNOHANG);
    while (answer < 0 && errno == EINTR);
    if (answer < 0) {
      const int error = errno;
      if (error == ECHILD) lost_ = true;  // reaped elsewhere: its id may belong to another process now
      return fail(errno_text(error));
    }
    if (answer == 0) return std::optional<ExitStatus>{};
    exit_ = to_exit_status(status);
    return exit_;
  }

  void terminate_and_wait() override {
    if (exit_ || lost_) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kTerminateGrace;
    while (std::chrono::steady_clock::now() < deadline) {
      auto state = try_wait();
      if (!state || *state) return;
      std::this_thread::sleep_for(kReapPollStep);
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t answer;
    do answer = ::waitpid(pid_, &status, 0);
    while (answer < 0 && errno == EINTR);
    if (answer == pid_)
      exit_ = to_exit_status(status);
    else
      lost_ = true;
  }

 private:
  pid_t pid_;
  std::optional<ExitStatus> exit_;
  bool lost_ = false;
};

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls run.
struct SpawnPlan {
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int output_fd = -1;
};

void close_other_fds(int keep) {
  const bool below = keep == 3 || ::close_range(3, keep - 1, 0) == 0;
  if (below && ::close_range(keep + 1, ~0U, 0) == 0) return;
  rlimit limit{};
  const int highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<int>(limit.rlim_cur)
                          : 65536;
  for (int fd = 3; fd < highest; ++fd)
    if (fd != keep) ::close(fd);
}

// Makes `fd` available as `target` across exec (dup2 of a descriptor onto itself keeps close-on-exec).
void place_fd(int fd, int target) {
  if (fd == target)
    ::fcntl(fd, F_SETFD, 0);
  else
    ::dup2(fd, target);
}

// Runs in the child between fork and exec.
[[noreturn]] void exec_child(const SpawnPlan& plan, pid_t parent, int error_pipe) {
  // A core never outlives us: killed when the forking thread (which lives as long as the
  // process) ends; the check closes the race with a parent that died before the prctl.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  // Signal state is inherited across exec: give the program default handling and no blocked
  // signals, whatever the forking thread had (the async runtime's threads block all signals).
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  place_fd(plan.output_fd, 1);
  place_fd(plan.output_fd, 2);
  close_other_fds(error_pipe);
  ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  const int error = errno;
  (void)!::write(error_pipe, &error, sizeof error);
  ::_exit(127);
}

Result<pid_t> fork_and_exec(const SpawnPlan& plan) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
  if (pipe_fds[1] <= 2) {  // keep the child's end clear of the standard descriptors it replaces
    const int moved = ::fcntl(pipe_fds[1], F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(pipe_fds[1]);
    if (moved < 0) {
      ::close(pipe_fds[0]);
      return fail(errno_text(error));
    }
    pipe_fds[1] = moved;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return fail(errno_text(error));
  }
  if (pid == 0) exec_child(plan, parent, pipe_fds[1]);
  ::close(pipe_fds[1]);
  int exec_error = 0;
  ssize_t got;
  do got = ::read(pipe_fds[0], &exec_error, sizeof exec_error);
  while (got < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(errno_text(exec_error));
  }
  return pid;
}

// PR_SET_PDEATHSIG fires when the thread that forked the child ends, not the process. Children
// are therefore forked by one thread that lives as long as the process.
class ForkThread {
 public:
  static ForkThread& instance() {
    static ForkThread* const thread = new ForkThread;  // never destroyed: it must outlive every caller
    return *thread;
  }

  Result<pid_t> spawn(const SpawnPlan& plan) {
    std::promise<Result<pid_t>> done;
    auto answer = done.get_future();
    {
      std::lock_guard<std::mutex> held(mutex_);
      jobs_.push_back([&] { done.set_value(fork_and_exec(plan)); });
    }
    wake_.notify_one();
    return answer.get();
  }

 private:
  ForkThread() {
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> held(mutex_);
        wake_.wait(held, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

SpawnPlan make_plan(const LaunchRequest& request) {
  SpawnPlan plan;
  plan.argv_text.push_back(request.program.string());
  for (const auto& argument : request.arguments) plan.argv_text.push_back(argument);
  for (char** entry = environ; entry && *entry; ++entry) plan.env_text.emplace_back(*entry);
  for (auto& text : plan.argv_text) plan.argv.push_back(text.data());
  plan.argv.push_back(nullptr);
  for (auto& text : plan.env_text) plan.envp.push_back(text.data());
  plan.envp.push_back(nullptr);
  return plan;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_output(const std::optional<std::filesystem::path>& log_file) {
  if (log_file) {
    const int fd = ::open(log_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

}  // namespace

Result<ProcessHandle> launch_hidden(const LaunchRequest& request) {
  SpawnPlan plan = make_plan(request);
  const Fd output(open_output(request.log_file));
  if (output.get() < 0) return fail(errno_text(errno));
  plan.output_fd = output.get();
  auto pid = ForkThread::instance().spawn(plan);
  if (!pid) return fail(pid.error());
  return ProcessHandle(std::make_unique<LinuxChild>(*pid));
}

}  // namespace quillon::platform
