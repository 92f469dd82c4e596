/*
 * Tests how the command-line invoke chooses between a running program and its own process, and how
 * each outcome becomes an exit code and printed text. A forwarder callback stands for the running
 * program: a value it returns is printed as the final answer, while nullopt means that nobody is
 * running and the command executes locally.
 */
#include "app/cli/cli.h"

#include <gtest/gtest.h>

#include "tests/support/temp_env.h"

namespace quillon {
namespace {

using Answer = std::optional<Result<CommandOutcome>>;

struct Printed {
  int code;
  std::string out;
  std::string err;
};

// Captures both output streams around a single run, so a test can compare exit code, stdout and
// stderr together. Services is left empty, which is enough for load_profile.
Printed invoke(const std::string& command, const std::optional<std::string>& args,
               const cli::InvokeForwarder& forward) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code = cli::run_invoke(Services{}, command, args, forward);
  std::string out = ::testing::internal::GetCapturedStdout();
  return {code, out, ::testing::internal::GetCapturedStderr()};
}

TEST(InvokeForwarding, ARunningProgramAnswersInsteadOfThisProcess) {
  // Here load_profile would fail: the saved profile is broken. Only a forwarded answer succeeds.
  tests::TempDataHome data;
  tests::write_file(data.path() / "quillon" / "profile.json", "{");
  struct Case {
    const char* name;
    Answer answer;
    Printed printed;
  };
  // Success prints the JSON value and a newline on stdout with code 0. A failed command gives code
  // 1 and its bare text on stderr, a rejected one gives code 2 with a prefix, and a forwarder
  // error gives code 1 with its own prefix.
  const std::vector<Case> cases = {
      {"ok", CommandOutcome{CommandOutcome::Kind::ok, Json{{"label", "远程"}}, {}}, {0, "{\"label\":\"远程\"}\n", ""}},
      {"failed", CommandOutcome{CommandOutcome::Kind::failed, nullptr, "状态锁异常"}, {1, "", "状态锁异常\n"}},
      {"rejected",
       CommandOutcome{CommandOutcome::Kind::rejected, nullptr, "command x not found"},
       {2, "", "quillon: command x not found\n"}},
      {"unreachable",
       Answer(fail("Timeout was reached")),
       {1, "", "quillon: the running quillon program did not answer: Timeout was reached\n"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const auto printed = invoke("load_profile", R"({"k":1})", [&](std::string_view command, const Json& args) {
      asked.push_back(std::string(command) + " " + args.dump());
      return c.answer;
    });
    EXPECT_EQ(printed.code, c.printed.code) << c.name;
    EXPECT_EQ(printed.out, c.printed.out) << c.name;
    EXPECT_EQ(printed.err, c.printed.err) << c.name;
    // The forwarder must be asked exactly once, with the command name and the parsed arguments.
    EXPECT_EQ(asked, std::vector<std::string>{"load_profile {\"k\":1}"}) << c.name;
  }
}

// The forwarder is asked once, declines with nullopt, and the local load_profile prints null
// because the temporary data home is empty. Omitted arguments reach the forwarder as an empty
// object.
TEST(InvokeForwarding, WithoutARunningProgramTheCommandRunsHere) {
  tests::TempDataHome data;
  int asked = 0;
  const auto printed = invoke("load_profile", std::nullopt, [&](std::string_view, const Json& args) -> Answer {
    ++asked;
    EXPECT_EQ(args, Json::object());
    return std::nullopt;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(printed.code, 0) << printed.err;
  EXPECT_EQ(printed.out, "null\n");
}

// Parsing comes first, so malformed arguments end with code 2 and the forwarder's counter stays at
// zero.
TEST(InvokeForwarding, ArgumentsThatAreNotJsonAreRejectedBeforeAskingTheProgram) {
  int asked = 0;
  const auto printed = invoke("load_profile", "{not json", [&](std::string_view, const Json&) -> Answer {
    ++asked;
    return std::nullopt;
  });
  EXPECT_EQ(printed.code, 2);
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace quillon
