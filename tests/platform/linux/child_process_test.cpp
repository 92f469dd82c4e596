/*
 * Starts real processes through launch_hidden and checks how their end is reported, where their
 * output goes, what they inherit, and how they are stopped. Short shell scripts serve for exit
 * codes, logs and descriptors; a fake core inside a CoreHome serves where signal handling matters.
 * The helpers return a null handle when the launch fails, so each test asserts the handle before
 * using it.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/shield/core_home.h"
#include "tests/support/temp_env.h"

namespace quillon::platform {
namespace {
namespace fs = std::filesystem;
using quillon::tests::read_file;

// Polls until the process has exited; gives up (none) after a generous bound so a fault cannot hang.
std::optional<ExitStatus> wait_for_exit(ChildProcess& child) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    auto state = child.try_wait();
    // The result has two layers: an empty outer one means that asking failed, an empty inner one
    // that the process still runs.
    if (!state) return std::nullopt;
    if (*state) return **state;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

ProcessHandle launch_shell(const std::string& script, std::optional<fs::path> log = std::nullopt) {
  auto child = launch_hidden({"/bin/sh", {"-c", script}, std::move(log)});
  // ASSERT_TRUE works only in functions returning void, so a failed launch is recorded here and
  // passed on as a null handle.
  EXPECT_TRUE(child) << child.error();
  return child ? std::move(*child) : nullptr;
}

TEST(ChildProcess, ReportsHowTheProcessEnded) {
  // In the scripts $$ is the shell's own id, so the shell ends itself and a signal is reported
  // instead of an exit code.
  const std::vector<std::pair<std::string, ExitStatus>> cases = {
      {"exit 0", {ExitStatus::Kind::code, 0}},           {"exit 3", {ExitStatus::Kind::code, 3}},
      {"exit 255", {ExitStatus::Kind::code, 255}},       {"kill -9 $$", {ExitStatus::Kind::signal, 9}},
      {"kill -TERM $$", {ExitStatus::Kind::signal, 15}},
  };
  for (const auto& [script, expected] : cases) {
    auto child = launch_shell(script);
    ASSERT_TRUE(child);
    EXPECT_EQ(wait_for_exit(*child), expected) << script;
    // The system hands out an exit status only once, so a second answer has to come from what the
    // handle remembers.
    auto again = child->try_wait();  // asking again gives the same answer
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, expected) << script;
    child->terminate_and_wait();  // already ended: nothing to do, and it returns
  }
}

TEST(ChildProcess, OutputAndErrorsGoToTheEmptiedLogFile) {
  quillon::tests::TempDir dir;
  const fs::path log = dir.path() / "child.log";
  // The old text is longer than the 18 new bytes, so a log opened without truncation would keep a
  // tail of it and fail the comparison.
  quillon::tests::write_file(log, "an earlier run's output that is longer than the new one\n");
  auto child = launch_shell("echo out; echo err >&2; echo out again", log);
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_exit(*child));
  // The three lines stay whole and in order only if both streams write to one shared position or
  // append; separate positions would overwrite each other.
  EXPECT_EQ(read_file(log), "out\nerr\nout again\n");
}

TEST(ChildProcess, OutputIsDiscardedWhenTheLogCannotBeOpened) {
  quillon::tests::TempDir dir;
  // First a log in a folder that does not exist, then no log at all; in both the script must still
  // run and give its own exit code.
  for (std::optional<fs::path> log :
       {std::optional<fs::path>(dir.path() / "missing" / "child.log"), std::optional<fs::path>()}) {
    auto child = launch_shell("echo out; exit 4", log);
    ASSERT_TRUE(child);
    EXPECT_EQ(wait_for_exit(*child), (ExitStatus{ExitStatus::Kind::code, 4}));
  }
  // The launch must not create the missing folder for the log.
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(ChildProcess, AProgramThatCannotStartFailsWithTheSystemText) {
  quillon::tests::TempDir dir;
  auto missing = launch_hidden({dir.path() / "no-such-program", {}, std::nullopt});
  // A program that cannot be executed makes the launch itself fail, so the caller gets the
  // system's text and not a child with an odd exit code.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto folder = launch_hidden({dir.path(), {}, std::nullopt});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Permission denied");
}

TEST(ChildProcess, InheritsNoOpenDescriptorsBeyondTheStandardOnes) {
  quillon::tests::TempDir dir;
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  const fs::path log = dir.path() / "fds.log";
  // $$ names the shell, not ls, so the descriptor ls opens to read the folder is not listed. The
  // second command also keeps the shell from replacing itself with ls.
  auto child = launch_shell("ls /proc/$$/fd; echo listed", log);
  ::close(leaked);
  ASSERT_TRUE(child);
  ASSERT_TRUE(wait_for_exit(*child));
  std::vector<std::string> lines = split(read_file(log), "\n");
  // A usual listing splits into five parts: 0, 1, 2, listed, and the empty text after the last
  // line break. The last two are checked and removed so that only numbers reach stoi.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();
  EXPECT_EQ(lines.back(), "listed");
  lines.pop_back();
  for (const auto& fd : lines) EXPECT_LE(std::stoi(fd), 2) << "descriptor " << fd << " was inherited";
}

// The fake core, running without listening; ends politely on SIGTERM unless told to ignore it.
ProcessHandle launch_idle_core(quillon::tests::CoreHome& home, bool ignore_term) {
  home.behave("never");
  // The child copies the environment when it starts, so this must be set before the launch and may
  // end when the function returns.
  quillon::tests::ScopedEnv ignore("FAKE_MIHOMO_IGNORE_TERM", ignore_term ? "1" : "0");
  auto child = launch_hidden({FAKE_MIHOMO_PATH, {}, std::nullopt});
  EXPECT_TRUE(child) << child.error();
  // Wait until it runs its own code (it writes its id first), so its signal handling is its own.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!home.core_pid() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return child ? std::move(*child) : nullptr;
}

TEST(ChildProcess, TerminateAsksPolitelyFirstAndKillsAProcessThatIgnoresIt) {
  for (bool ignore_term : {false, true}) {
    quillon::tests::CoreHome home;
    auto child = launch_idle_core(home, ignore_term);
    ASSERT_TRUE(child);
    child->terminate_and_wait();
    auto state = child->try_wait();
    ASSERT_TRUE(state);
    // SIGTERM is 15 and ends the willing core; the one that ignores it can be ended only by
    // SIGKILL, which is 9.
    EXPECT_EQ(*state, (ExitStatus{ExitStatus::Kind::signal, ignore_term ? 9u : 15u}));
    EXPECT_TRUE(quillon::tests::process_is_gone(*home.core_pid()));
  }
}

TEST(ChildProcess, TheChildGetsDefaultSignalHandlingWhateverTheLauncherHad) {
  // Ignored signals and blocked masks survive exec; a core started from such a thread must still
  // end on SIGTERM.
  quillon::tests::CoreHome home;
  // The ignored handler belongs to the whole process, so it is put back after the launch; the
  // blocked mask belongs to one thread, so it is set in a thread that then ends.
  auto old_handler = ::signal(SIGTERM, SIG_IGN);
  ProcessHandle child;
  std::thread launcher([&] {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    child = launch_idle_core(home, false);
  });
  // The handle is written in the other thread, so it may be read only after this join.
  launcher.join();
  ::signal(SIGTERM, old_handler);
  ASSERT_TRUE(child);
  child->terminate_and_wait();
  auto state = child->try_wait();
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, (ExitStatus{ExitStatus::Kind::signal, 15}));
}

TEST(ChildProcess, DroppingTheHandleLeavesTheProcessRunning) {
  quillon::tests::CoreHome home;
  auto child = launch_idle_core(home, false);
  ASSERT_TRUE(child);
  child.reset();
  ASSERT_TRUE(home.core_pid());
  const pid_t pid = *home.core_pid();
  // Signal 0 delivers nothing and only checks that the id exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
  int status = 0;
  // The test is still the parent and no handle is left to do it, so it must collect the killed
  // core itself.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

}  // namespace
}  // namespace quillon::platform
