// The proxy core never outlives the program that started it: when that program is killed
// outright (no exit cleanup runs), the core is killed with it.
#include "shield/mihomo_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/shield/core_home.h"

namespace quillon {
namespace {

// Starts the starter program with its output on a pipe; answers its id and the pipe.
std::pair<pid_t, int> spawn_starter() {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(CORE_STARTER_PATH, CORE_STARTER_PATH, nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  return {pid, out[0]};
}

// Reads the starter's output until it has said a whole line (bounded).
std::string first_line(int fd) {
  std::string text;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

TEST(MihomoOrphan, ACoreDiesWithTheProgramThatStartedIt) {
  // The orphaned core is handed to this process, so its end can be observed and reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  tests::CoreHome home;
  home.install_core();
  home.behave("listen");

  auto [starter, output] = spawn_starter();
  ASSERT_GT(starter, 0);
  EXPECT_EQ(first_line(output), "started\n");
  ::close(output);
  ASSERT_TRUE(home.core_pid());
  const pid_t core = *home.core_pid();

  ::kill(starter, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);

  pid_t reaped = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reaped == 0 && std::chrono::steady_clock::now() < give_up) {
    reaped = ::waitpid(core, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (reaped != core) ::kill(core, SIGKILL);  // do not leave it behind when the check fails
  ASSERT_EQ(reaped, core);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace quillon
