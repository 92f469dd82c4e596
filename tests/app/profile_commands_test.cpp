/*
 * Saves, loads and clears the profile through the full command table, each test in its own
 * temporary data home. Answers are compared with the file on disk and the shared runtime state,
 * including the cases where the file or the lock around the proxy core is damaged.
 */
#include "app/commands/commands.h"

#include <gtest/gtest.h>

#include "profile/store.h"
#include "tests/support/command_harness.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

struct Harness : tests::CommandHarness {
  Harness() : CommandHarness({}, 1, 1) { table = make_command_table(); }
};

// Leaves out relay_mode on purpose: the load test expects "dedicated_vps" to be filled in for it.
Json sample_profile() {
  return {{"label", "静态 ISP 护盾 (1.2.3.4)"}, {"server_ip", "127.0.0.1:7890"}, {"provisioned_at", "t"}};
}

TEST(ProfileCommands, LoadAnswersNullWithoutProfileAndTheRecordWithOne) {
  tests::TempDataHome home;
  Harness h;
  auto none = h.call("load_profile");
  EXPECT_EQ(none.kind, CommandOutcome::Kind::ok);
  EXPECT_EQ(none.value, nullptr);

  auto saved = h.call("save_profile", {{"profile", sample_profile()}});
  ASSERT_EQ(saved.kind, CommandOutcome::Kind::ok) << saved.text;
  auto loaded = h.call("load_profile");
  EXPECT_EQ(loaded.value, saved.value);
  EXPECT_EQ(loaded.value["relay_mode"], "dedicated_vps");
}

TEST(ProfileCommands, SaveKeepsTheProfileExactlyAsSent) {
  tests::TempDataHome home;
  Harness h;
  Json profile = sample_profile();
  // A blank server and port 0 would be useless for a landing, but it is disabled; saving must
  // neither trim nor refuse such a draft.
  profile["isp_landing"] = {{"enabled", false}, {"server", "  "}, {"port", 0}};
  auto saved = h.call("save_profile", {{"profile", profile}});
  ASSERT_EQ(saved.kind, CommandOutcome::Kind::ok) << saved.text;
  EXPECT_EQ(saved.value["isp_landing"]["server"], "  ");
  EXPECT_EQ(saved.value["isp_landing"]["enabled"], false);
  EXPECT_EQ(**h.state.routing_mode.lock(), RoutingMode::rule);
}

TEST(ProfileCommands, ClearDeletesEvenADamagedProfileAndAnswersNull) {
  tests::TempDataHome home;
  Harness h;
  // Not valid JSON, so a clear that had to parse the profile first would fail here.
  tests::write_file(profile_path(), "{ truncated");
  auto cleared = h.call("clear_profile");
  EXPECT_EQ(cleared.kind, CommandOutcome::Kind::ok);
  EXPECT_EQ(cleared.value, nullptr);
  EXPECT_FALSE(std::filesystem::exists(profile_path()));
  EXPECT_EQ(h.call("clear_profile").kind, CommandOutcome::Kind::ok);  // nothing left: still fine
}

TEST(ProfileCommands, ClearRefusesWithADamagedCoreLockAndKeepsTheProfile) {
  tests::TempDataHome home;
  Harness h;
  ASSERT_EQ(h.call("save_profile", {{"profile", sample_profile()}}).kind, CommandOutcome::Kind::ok);
  // Damaged only after the save, so that a profile exists. Clearing needs this lock, and failing
  // to get it must come before the deletion, or the file would already be lost.
  h.state.mihomo_process.mark_damaged();
  auto cleared = h.call("clear_profile");
  EXPECT_EQ(cleared.kind, CommandOutcome::Kind::failed);
  EXPECT_EQ(cleared.text, "状态锁异常");
  EXPECT_TRUE(std::filesystem::exists(profile_path()));
}

}  // namespace
}  // namespace quillon
