/*
 * Launches real processes and checks what reaches them and what comes back: arguments, output,
 * exit codes, inherited handles and termination. Most children are a small helper program whose
 * first argument selects what it does; it reports through its exit code or through a file in the
 * scratch folder. Processes end asynchronously, so the tests wait for the exit, or poll for the
 * file, before they read a result. Two tests start the helper with CreateProcessW instead of
 * launch_hidden, because there the helper itself has to act as the launching parent.
 */
#include "platform/child_process.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/windows/command_line.h"
#include "platform/windows/unicode.h"
#include "test_support.h"

namespace quillon::platform {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::file_bytes;
using testing::put_file_bytes;
using testing::ScratchFolder;

fs::path child_program() { return testing::test_program_dir() / L"quillon_test_child.exe"; }

// Polls until the child has ended. try_wait has two layers: the outer one says whether the query
// worked, the inner one is empty while the child runs. A failed query counts as still running
// here, so a lasting failure shows up as nullopt once eventually gives up.
std::optional<ExitStatus> wait_for_exit(ChildProcess& child) {
  std::optional<ExitStatus> status;
  eventually([&] {
    auto state = child.try_wait();
    if (state && *state) status = **state;
    return status.has_value();
  });
  return status;
}

std::vector<std::string> split_at_nul(const std::string& text) {
  // The length 1 is needed, since a view made from "\0" alone would be empty. The piece after the
  // last terminator is dropped: "a\0\0" splits into "a", "" and "", and becomes "a" and "", so a
  // genuine empty last argument survives.
  auto parts = split(text, std::string_view("\0", 1));
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// Empty arguments and those with blanks need quotes, and backslashes are special only in front of
// a quote, including a closing one. The list mixes these cases with text outside ASCII.
const std::vector<std::string> kAwkwardArguments = {"plain",
                                                    "two words",
                                                    "",
                                                    "quote\"inside",
                                                    "trailing\\",
                                                    "back\\\\slash\\\" mix",
                                                    "\\\\server\\share\\",
                                                    "tab\there",
                                                    "中文 参数",
                                                    "-d",
                                                    "C:\\Users\\张 三\\AppData\\Local\\quillon\\runtime"};

TEST(WindowsCommandLineTest, SplitsBackIntoTheSameArguments) {
  const fs::path program = L"C:\\Program Files\\量子\\mihomo.exe";
  const std::wstring line = make_command_line(program, kAwkwardArguments);
  int count = 0;
  // The system's own parser acts as the judge. It returns the program as element 0, which is why
  // the expected list starts with it, and one block that a single LocalFree releases.
  wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < count; ++i) back.push_back(narrow(parsed[i]));
  ::LocalFree(parsed);
  std::vector<std::string> expected{path_text(program)};
  expected.insert(expected.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  EXPECT_EQ(back, expected);
}

class WindowsChildProcessTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  const fs::path log = scratch.path() / L"mihomo.log";
};

TEST_F(WindowsChildProcessTest, ReportsTheWhole32BitExitCode) {
  // 256 would turn into 0 if only the low byte were kept, and the last two values have the top bit
  // set, so they would turn negative as signed numbers.
  for (const std::uint32_t code : {0u, 1u, 3u, 255u, 256u, 0xC0000005u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    auto child = launch_hidden({child_program(), {"exit", std::to_string(code)}, std::nullopt});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(wait_for_exit(**child), (ExitStatus{ExitStatus::Kind::code, code}));
  }
}

TEST_F(WindowsChildProcessTest, ArgumentsArriveAsGiven) {
  // The mode word only steers the helper and is not echoed, so the log is compared with the
  // awkward arguments alone.
  std::vector<std::string> arguments{"echo-args"};
  arguments.insert(arguments.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  auto child = launch_hidden({child_program(), arguments, log});
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(wait_for_exit(**child));
  EXPECT_EQ(split_at_nul(file_bytes(log)), kAwkwardArguments);
}

TEST_F(WindowsChildProcessTest, BothOutputsGoToTheEmptiedLogFile) {
  // The old text has 54 bytes and the new output 37, so a log opened without being emptied would
  // keep a visible tail.
  put_file_bytes(log, "output of an earlier run that is longer than this one\n");
  auto child = launch_hidden({child_program(), {"print", "to standard output\n", "to standard error\n"}, log});
  ASSERT_TRUE(child) << child.error();
  ASSERT_EQ(wait_for_exit(**child), (ExitStatus{ExitStatus::Kind::code, 0}));
  // Both texts stand complete and in order, which rules out one stream writing over the other.
  EXPECT_EQ(file_bytes(log), "to standard output\nto standard error\n");
}

TEST_F(WindowsChildProcessTest, RunsWithOutputDiscardedWhenTheLogCannotBeOpened) {
  // The folder in the middle does not exist, so the log cannot be created. The launch must still
  // succeed, because the log is optional.
  auto child = launch_hidden({child_program(), {"print", "out", "err"}, scratch.path() / L"缺少" / L"mihomo.log"});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(wait_for_exit(**child), (ExitStatus{ExitStatus::Kind::code, 0}));
}

TEST_F(WindowsChildProcessTest, AMissingProgramFailsWithTheSystemsText) {
  auto child = launch_hidden({scratch.path() / L"mihomo.exe", {"-d", "x"}, log});
  ASSERT_FALSE(child);
  // The wording depends on the system's language, so only its presence and its encoding are
  // checked.
  EXPECT_FALSE(child.error().empty());
  EXPECT_TRUE(is_valid_utf8(child.error()));
}

TEST_F(WindowsChildProcessTest, TerminateEndsARunningChildOnce) {
  auto child = launch_hidden({child_program(), {"sleep"}, log});
  ASSERT_TRUE(child) << child.error();
  auto running = (*child)->try_wait();
  ASSERT_TRUE(running);
  // The query worked and reports no exit yet, so the child is running when the stop comes.
  EXPECT_EQ(*running, std::nullopt);
  (*child)->terminate_and_wait();
  auto ended = (*child)->try_wait();
  ASSERT_TRUE(ended && *ended);
  // The code itself is left open, as it depends on whether the child reacted to the stop or was
  // killed.
  EXPECT_EQ((*ended)->kind, ExitStatus::Kind::code);
  (*child)->terminate_and_wait();  // nothing left to do
  // The second stop must neither hang nor change the recorded status.
  EXPECT_EQ((*child)->try_wait(), ended);
}

// Run from a program without a console (the desktop program), the stop sends Ctrl+C to the
// child's own console first: a child that handles it exits by itself (code 42) instead of being
// killed (code 1).
TEST_F(WindowsChildProcessTest, TerminateAsksPolitelyFirst) {
  struct Case {
    const char* waiter;
    DWORD code;
    const char* output;
  };
  // The second is how quillon's command-line forms hear their console: they put the network back
  // ("cleaned up") and end.
  const Case cases[] = {
      {"wait-for-break", 42u, "ready\nstopped politely\n"},
      {"cleanup-on-console", static_cast<DWORD>(STATUS_CONTROL_C_EXIT), "ready\ncleaned up\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waiter);
    // The helper does the stopping: it gets the log path and the waiter's mode, and its own exit
    // code is compared with the one expected of the waiter. The line is not const because
    // CreateProcessW may write into the buffer it is given.
    std::wstring line = make_command_line(child_program(), {"stop-waiter", path_text(log), c.waiter});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION stopper{};
    // DETACHED_PROCESS keeps the stopper from sharing the console of the test run, which gives it
    // the situation of the desktop program.
    ASSERT_TRUE(::CreateProcessW(child_program().c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                 nullptr, nullptr, &startup, &stopper));
    ::CloseHandle(stopper.hThread);
    ASSERT_EQ(::WaitForSingleObject(stopper.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ::GetExitCodeProcess(stopper.hProcess, &code);
    ::CloseHandle(stopper.hProcess);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(file_bytes(log), c.output);
  }
}

// An inheritable handle of ours (here the writing end of a pipe) must not reach the child: once
// we close our end, the pipe has no writer left although the child still runs.
TEST_F(WindowsChildProcessTest, InheritsNoHandleButItsOutputs) {
  // TRUE makes both pipe ends inheritable, so a launch that passed on every inheritable handle
  // would leak the writing end.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  auto child = launch_hidden({child_program(), {"sleep"}, log});
  ASSERT_TRUE(child) << child.error();
  ::CloseHandle(write_end);
  DWORD available = 0;
  // Peeking returns at once, whereas a read would block for as long as the child held a writing
  // end.
  const BOOL peeked = ::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
  // Saved right away, since the calls that follow can overwrite the thread's last error.
  const DWORD error = ::GetLastError();
  (*child)->terminate_and_wait();
  ::CloseHandle(read_end);
  EXPECT_FALSE(peeked);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

// The child's job dies with its parent: a parent that is killed outright takes its child along.
TEST_F(WindowsChildProcessTest, TheChildDiesWithItsParent) {
  const fs::path pid_file = scratch.path() / L"sleeper.pid";
  std::wstring line = make_command_line(child_program(), {"launch-sleeper", path_text(pid_file)});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION parent{};
  ASSERT_TRUE(::CreateProcessW(child_program().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &parent));
  ::CloseHandle(parent.hThread);
  // The file appears only once the parent has launched the sleeper, so its content is awaited
  // before the id is parsed.
  ASSERT_TRUE(eventually([&] { return !file_bytes(pid_file).empty(); }));
  const DWORD sleeper_id = static_cast<DWORD>(std::stoul(file_bytes(pid_file)));
  // Opened while the sleeper is alive: the handle stays tied to this process, whereas the id could
  // be reused after its end.
  HANDLE sleeper = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, sleeper_id);
  ASSERT_NE(sleeper, nullptr);
  // A zero timeout only asks for the state. Without this check, a sleeper that had already ended
  // by itself would pass the test.
  EXPECT_EQ(::WaitForSingleObject(sleeper, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ::TerminateProcess(parent.hProcess, 9);
  ::WaitForSingleObject(parent.hProcess, 10000);
  ::CloseHandle(parent.hProcess);
  const DWORD outcome = ::WaitForSingleObject(sleeper, 10000);
  // Keeps a failed run from leaving the sleeper behind.
  if (outcome != WAIT_OBJECT_0) ::TerminateProcess(sleeper, 1);
  ::CloseHandle(sleeper);
  EXPECT_EQ(outcome, static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
}  // namespace quillon::platform
