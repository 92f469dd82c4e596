// The command surface outside the window, through the real `quillon` program.
#include "app/cli/cli.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "profile/records.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {
using tests::quillon_program;
using tests::run_program;

// Each test gets an empty data directory and safe mode, handed to the child process as
// environment. env reads data.path(), so data has to be declared first.
class Cli : public ::testing::Test {
 protected:
  tests::TempDir data;
  std::map<std::string, std::optional<std::string>> env{{"XDG_DATA_HOME", data.path().string()},
                                                        {"QUILLON_SAFE_MODE", "1"}};
};

// With no saved profile the answer is JSON null, which is a success and not an error. Leaving the
// arguments out and passing {} both work.
TEST_F(Cli, InvokePrintsCompactJsonAndExitsZero) {
  auto run = run_program({quillon_program(), "invoke", "load_profile"}, "", env);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "null\n");
  run = run_program({quillon_program(), "invoke", "load_profile", "{}"}, "", env);
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(Cli, InvokeExitCodesSeparateCommandErrorsFromRejections) {
  // A lone brace is a file that exists but cannot be parsed, so the command itself runs and fails:
  // exit code 1, with nothing on standard output.
  tests::write_file(data.path() / "quillon" / "profile.json", "{");
  auto failed = run_program({quillon_program(), "invoke", "load_profile"}, "", env);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  // rfind with position 0 can match only at the start, so this tests for the prefix and leaves the
  // parser's own wording open.
  EXPECT_EQ(failed.err.rfind("解析本地档案失败: ", 0), 0u) << failed.err;

  // Exit code 2 covers calls that never get to run: an unknown command, a missing argument, a
  // value outside the allowed modes, broken JSON, no command name and an unknown subcommand.
  const std::vector<std::vector<std::string>> rejected = {
      {"invoke", "provision_server"},
      {"invoke", "set_routing_mode"},
      {"invoke", "set_routing_mode", R"({"mode":"fast"})"},
      {"invoke", "set_routing_mode", "{not json"},
      {"invoke"},
      {"bogus"},
  };
  for (auto args : rejected) {
    args.insert(args.begin(), quillon_program());
    auto run = run_program(args, "", env);
    EXPECT_EQ(run.exit_code, 2) << args[1];
    EXPECT_FALSE(run.err.empty());
  }
}

// The command line is there for every user to read; arguments with a secret come on standard input.
TEST_F(Cli, InvokeReadsItsArgumentsFromStandardInputForDash) {
  const std::string profile = R"({"profile":{"label":"l","server_ip":"s","provisioned_at":"t"}})";
  auto run = run_program({quillon_program(), "invoke", "save_profile", "-"}, profile, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out)["label"], "l");
  run = run_program({quillon_program(), "invoke", "load_profile", "-"}, "{}", env);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out)["server_ip"], "s");

  const struct {
    std::string input;
    std::string error;
  } refused[] = {
      {"", "quillon: JSON-ARGS is not valid JSON: "},
      {"{not json", "quillon: JSON-ARGS is not valid JSON: "},
      {std::string(100000, '[') + std::string(100000, ']'),
       "quillon: JSON-ARGS is not valid JSON: JSON nests deeper than 64 levels\n"},
  };
  for (const auto& r : refused) {
    run = run_program({quillon_program(), "invoke", "load_profile", "-"}, r.input, env);
    EXPECT_EQ(run.exit_code, 2) << r.input.substr(0, 20);
    EXPECT_EQ(run.err.rfind(r.error, 0), 0u) << run.err;
  }
}

TEST_F(Cli, HelpListsTheTransports) {
  auto run = run_program({quillon_program(), "--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("quillon invoke COMMAND [JSON-ARGS]"), std::string::npos);
  EXPECT_NE(run.out.find("quillon invoke COMMAND -"), std::string::npos);
  EXPECT_NE(run.out.find("quillon rpc"), std::string::npos);
}

TEST_F(Cli, RpcAnswersEveryLineAndGoesOnAfterMalformedOnes) {
  const std::string input =
      R"({"id":1,"command":"load_profile"})"
      "\n"
      "this is not json\n"
      R"({"id":"two","command":"save_profile","args":{"profile":{"label":"l","server_ip":"s","provisioned_at":"t"}}})"
      "\n"
      R"({"id":3,"command":"nope"})"
      "\n"
      R"({"id":4})"
      "\n"
      R"({"id":5,"command":"load_profile","args":null})"
      "\n";
  auto run = run_program({quillon_program(), "rpc"}, input, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Answers may come in any order, so they are looked up by id in its JSON form: 1 becomes the key
  // 1, the string two keeps its quotes, and the unparsable line is answered under null.
  std::map<std::string, Json> answers;
  size_t lines = 0;
  for (const auto& line : split(run.out, "\n")) {
    if (line.empty()) continue;
    ++lines;
    const Json answer = Json::parse(line);
    answers[answer["id"].dump()] = answer;
  }
  // Lines are counted apart from the map, where two answers with the same id would merge into one
  // entry.
  EXPECT_EQ(lines, 6u);
  EXPECT_EQ(answers["1"]["ok"], nullptr);
  EXPECT_TRUE(answers["null"].contains("error"));
  EXPECT_EQ(answers["\"two\""]["ok"]["label"], "l");
  EXPECT_NE(answers["3"]["error"].get<std::string>().find("nope"), std::string::npos);
  EXPECT_TRUE(answers["4"].contains("error"));
  EXPECT_TRUE(answers["5"].contains("ok"));  // null args mean none; calls in flight are not ordered
}

// Copying or printing a value recurses once per level: deep nesting is refused while it is read.
TEST_F(Cli, DeeplyNestedJsonIsRefusedAsInvalid) {
  const auto levels = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  const std::string input = R"({"id":1,"command":"load_profile","args":{"x":)" + levels(100000) + "}}\n" + R"({"id":)" +
                            levels(100000) + R"(,"command":"load_profile"})" + "\n" +
                            R"({"id":2,"command":"load_profile","args":{"x":)" + levels(60) + "}}\n";
  auto run = run_program({quillon_program(), "rpc"}, input, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = split(run.out, "\n");
  ASSERT_EQ(lines.size(), 4u) << run.out;
  const Json refused = {{"id", nullptr}, {"error", "invalid request line: JSON nests deeper than 64 levels"}};
  EXPECT_EQ(Json::parse(lines[0]), refused);
  EXPECT_EQ(Json::parse(lines[1]), refused);
  EXPECT_EQ(Json::parse(lines[2]), Json({{"id", 2}, {"ok", nullptr}}));

  // One argument may hold at most 128 KiB on Linux.
  const auto invoked =
      run_program({quillon_program(), "invoke", "load_profile", R"({"x":)" + levels(60000) + "}"}, "", env);
  EXPECT_EQ(invoked.exit_code, 2);
  EXPECT_EQ(invoked.err, "quillon: JSON-ARGS is not valid JSON: JSON nests deeper than 64 levels\n");
}

}  // namespace
}  // namespace quillon
