/*
 * Calls the port probe and the local VPN detection through a command table that holds only the
 * localvpn group, with a fake system proxy and a fake network inventory as services. The tests
 * separate two kinds of bad news: malformed arguments are rejected, while an unreachable port or a
 * failed detection is still an ok answer that carries the details.
 */
#include "app/commands/commands.h"

#include <gtest/gtest.h>

#include "localvpn/local_vpn_detection.h"
#include "tests/localvpn/fake_seams.h"
#include "tests/support/command_harness.h"
#include "tests/support/loopback_peers.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

struct Harness {
  tests::TempDataHome data_home;
  tests::FakeSystemProxy settings;
  tests::FakeInventory inventory;
  tests::CommandHarness commands{{.system_proxy = &settings, .network = &inventory}, 2, 2};

  Harness() { register_localvpn_commands(commands.table); }

  CommandOutcome call(std::string_view name, const Json& args) { return commands.call(name, args); }
};

TEST(LocalVpnCommands, ProbeServerPort) {
  Harness h;
  // A port with no listener, so the connection is refused at once instead of running into a
  // timeout.
  const std::uint16_t closed = tests::free_loopback_port();
  const auto answered = h.call("probe_server_port", {{"host", "127.0.0.1"}, {"port", closed}});
  ASSERT_EQ(answered.kind, CommandOutcome::Kind::ok);
  EXPECT_EQ(answered.value["host"], "127.0.0.1");
  EXPECT_EQ(answered.value["port"], closed);
  EXPECT_EQ(answered.value["reachable"], false);
  // Only the prefix is compared, because the system's own error text follows it.
  EXPECT_TRUE(answered.value["error"].get<std::string>().starts_with("TCP 连接被拒绝或不可达: "));

  // 70000 is above 65535, the largest port, so the arguments are refused before any connection is
  // tried.
  EXPECT_EQ(h.call("probe_server_port", {{"host", "127.0.0.1"}, {"port", 70000}}).kind, CommandOutcome::Kind::rejected);
  EXPECT_EQ(h.call("probe_server_port", {{"port", 1}}).kind, CommandOutcome::Kind::rejected);
}

TEST(LocalVpnCommands, DetectionAlwaysAnswersARecord) {
  Harness h;
  const auto answered = h.call("detect_local_vpn", Json::object());
  ASSERT_EQ(answered.kind, CommandOutcome::Kind::ok);
  std::vector<std::string> keys;
  // Collects the keys in the order the record gives them, so the comparison pins their order as
  // well as their names.
  for (const auto& [key, value] : answered.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"detected", "kind", "protocol", "host", "port", "process_name",
                                            "raw_system_proxy", "tun_adapters", "detail"}));

  // A worker that fails gives the fixed record.
  h.settings.throws = true;
  const auto failed = h.call("detect_local_vpn", Json::object());
  ASSERT_EQ(failed.kind, CommandOutcome::Kind::ok);
  EXPECT_EQ(failed.value, Json(detection_failure_record()));
  EXPECT_EQ(failed.value["detail"], "检测本机 VPN 时发生异常，请点击「重新检测」。");
}

}  // namespace
}  // namespace quillon
