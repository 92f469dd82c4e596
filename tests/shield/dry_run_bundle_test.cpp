#include "shield/dry_run_bundle.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "shield/mihomo_config.h"
#include "tests/shield/fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

using tests::isp_landing;
using tests::local_proxy_vpn;
using tests::local_vpn_profile;
using tests::relay_server_profile;

std::vector<std::string> lines_of(const std::string& text) { return split(text, "\n"); }

std::string golden(const std::string& name) { return tests::read_file(tests::golden_dir() / name); }

TEST(DryRunBundle, LocalModeGivesTheLocalConfigAndTheThreeNotes) {
  auto profile = local_vpn_profile(local_proxy_vpn(), isp_landing());
  profile.reality = relay_server_profile().reality;
  profile.hysteria2 = relay_server_profile().hysteria2;
  // A port no template writes (the sniffer's ports include the fixture's 8443), so finding it
  // means the relay's fields leaked.
  profile.reality.port = 48443;
  const auto bundle = preview_dry_run_bundle(profile, RoutingMode::rule);
  EXPECT_EQ(bundle.mihomo_config, render_mihomo_config(profile, RoutingMode::rule, "DEMO_ONLY_CTRL_PASS_WORD"));
  EXPECT_NE(bundle.mihomo_config.find("secret: \"DEMO_ONLY_CTRL_PASS_WORD\"\n"), std::string::npos);
  EXPECT_EQ(
      bundle.windows_firewall_script,
      "# 本机 VPN + 静态 ISP（免服务器）模式下无需修改 Windows 底层防火墙，避免阻断原有 VPN 的传输通道。\n"
      "# 开启护盾时 quillon 会通过本机 mihomo (127.0.0.1:17890) 接管系统代理并将 Claude 流量严格锁死到静态 ISP，\n"
      "# 关闭护盾或退出程序时自动还原原有系统代理设置。\n");
  EXPECT_EQ(bundle.macos_pf_anchor, "# 本机 VPN + 静态 ISP（免服务器）模式下不改动系统 pf 防火墙。\n");
  EXPECT_EQ(bundle.server_install_script,
            "# 当前处于「本机 VPN + 静态 ISP（免服务器）」模式，无需在任何远程服务器上安装脚本。\n");
  for (const auto& secret_value : {profile.reality.uuid, profile.reality.public_key, profile.hysteria2.password,
                                   profile.hysteria2.sha256_pin, std::to_string(profile.reality.port)}) {
    const auto json = to_compact_json(Json(bundle));
    EXPECT_EQ(json.find(secret_value), std::string::npos) << secret_value;
  }
}

TEST(DryRunBundle, DedicatedScriptsCarryTheRelayAddressAndPorts) {
  const auto bundle = preview_dry_run_bundle(relay_server_profile(), RoutingMode::rule);
  EXPECT_EQ(bundle.windows_firewall_script, golden("firewall_203.0.113.7.ps1"));
  EXPECT_EQ(bundle.macos_pf_anchor, golden("pf_anchor_203.0.113.7.conf"));
  const auto firewall = lines_of(bundle.windows_firewall_script);
  // These lines are checked besides the golden comparison, so golden files regenerated with a
  // swapped port or protocol would still fail: Reality belongs to TCP 8443 and Hysteria2 to UDP
  // 51820.
  EXPECT_EQ(firewall[2], "# Variables: 203.0.113.7, 8443, 51820, mihomo.exe");
  EXPECT_NE(
      bundle.windows_firewall_script.find("-RemoteAddress \"203.0.113.7\" -Protocol TCP -RemotePort 8443 | Out-Null\n"),
      std::string::npos);
  EXPECT_NE(bundle.windows_firewall_script.find(
                "-RemoteAddress \"203.0.113.7\" -Protocol UDP -RemotePort 51820 | Out-Null\n"),
            std::string::npos);
  const auto anchor = lines_of(bundle.macos_pf_anchor);
  EXPECT_EQ(anchor[6], "server_ip = \"203.0.113.7\"");
  EXPECT_EQ(anchor[7], "reality_port = \"8443\"");
  EXPECT_EQ(anchor[8], "hy2_port = \"51820\"");
}

TEST(DryRunBundle, ProvisionerIsTheSameForEveryProfile) {
  // The second profile differs in address and both ports, and it is previewed in the other routing
  // mode, so any of these getting into the script would make the two texts differ.
  auto other = relay_server_profile();
  other.server_ip = "198.51.100.1";
  other.reality.port = 443;
  other.hysteria2.port = 4433;
  const auto first = preview_dry_run_bundle(relay_server_profile(), RoutingMode::rule).server_install_script;
  EXPECT_EQ(first, preview_dry_run_bundle(other, RoutingMode::global).server_install_script);
  EXPECT_EQ(first, golden("provisioner.sh"));
  const auto lines = lines_of(first);
  EXPECT_EQ(lines[0], "#!/usr/bin/env bash");
  // The ports stay as {{...}} placeholders with their defaults named beside them, which is how one
  // text can serve all profiles.
  EXPECT_NE(lines[3].find("on TCP {{REALITY_PORT}} (default 8443"), std::string::npos);
  EXPECT_NE(lines[4].find("on UDP {{HY2_PORT}} (default 51820"), std::string::npos);
  EXPECT_EQ(lines[6], "set -euo pipefail");
  EXPECT_TRUE(first.ends_with("\n"));
}

TEST(DryRunBundle, ProvisionerIsValidBash) {
  tests::TempDir dir;
  const auto path = dir.path() / "provision.sh";
  tests::write_file(path, preview_dry_run_bundle(relay_server_profile(), RoutingMode::rule).server_install_script);
  // With -n bash parses the script without running any of it, so the test changes nothing on the
  // machine.
  const auto syntax = tests::run_program({"/bin/bash", "-n", path.string()}, "", {}, std::chrono::seconds(20));
  EXPECT_EQ(syntax.exit_code, 0) << syntax.err;
  // shellcheck has to be installed where the test runs; it exits with a non-zero code as soon as
  // it reports a finding.
  const auto lint = tests::run_program({"shellcheck", "-s", "bash", path.string()}, "", {}, std::chrono::seconds(60));
  EXPECT_EQ(lint.exit_code, 0) << lint.out << lint.err;
}

TEST(DryRunBundle, RuleAndGlobalDifferOnlyInTheModeLine) {
  for (const auto& profile : {relay_server_profile(), local_vpn_profile(local_proxy_vpn(), isp_landing())}) {
    const auto rule = preview_dry_run_bundle(profile, RoutingMode::rule);
    auto global = preview_dry_run_bundle(profile, RoutingMode::global);
    // The line breaks in the pattern limit the replacement to a complete "mode: global" line, so a
    // difference elsewhere in the config is not hidden.
    EXPECT_EQ(replace_all(global.mihomo_config, "\nmode: global\n", "\nmode: rule\n"), rule.mihomo_config);
    // With the config evened out, the comparison below covers the three remaining texts.
    global.mihomo_config = rule.mihomo_config;
    EXPECT_EQ(global, rule);
  }
}

TEST(DryRunBundle, AProfileTheShieldWouldRefuseStillPreviews) {
  // Without a static ISP landing the profile is incomplete, yet the preview has to show the
  // rendered config instead of failing.
  const auto profile = local_vpn_profile(local_proxy_vpn(), std::nullopt);
  EXPECT_EQ(preview_dry_run_bundle(profile, RoutingMode::rule).mihomo_config,
            render_mihomo_config(profile, RoutingMode::rule, kPreviewSecret));
}

TEST(DryRunBundle, SerialisesItsFourKeysInOrder) {
  const Json json = preview_dry_run_bundle(relay_server_profile(), RoutingMode::rule);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"mihomo_config", "windows_firewall_script", "macos_pf_anchor",
                                            "server_install_script"}));
}

// A relay address from a pasted sync code must not become PowerShell code or pf rules.
TEST(DryRunBundle, AnAddressThatIsNotPlainCannotActInTheScripts) {
  // The address shows up in the firewall commands and in the header comment, and the expected
  // texts differ only in the line break row.
  struct Case {
    std::string name, server_ip, remote_address, comment_value;
  };
  // Single quotes keep PowerShell from expanding $(...) or ending the string at a double quote. A
  // single quote inside is doubled, and so is U+2019, which PowerShell also reads as a quote. A
  // line break may stay inside a quoted string, but in the header it would end the comment and
  // start a command, so there it becomes U+FFFD.
  const std::vector<Case> cases{
      {"subexpression", "$(Remove-Item C:\\ -Recurse)", "'$(Remove-Item C:\\ -Recurse)'",
       "'$(Remove-Item C:\\ -Recurse)'"},
      {"quote breakout", "x\" ; calc ; \"", "'x\" ; calc ; \"'", "'x\" ; calc ; \"'"},
      {"single quotes", "a'b\u2019c", "'a''b\u2019\u2019c'", "'a''b\u2019\u2019c'"},
      {"line break", "1.2.3.4\nStart-Process calc", "'1.2.3.4\nStart-Process calc'",
       "'1.2.3.4\uFFFDStart-Process calc'"},
      {"pf keyword", "any", "'any'", "'any'"},
      {"pf rule text", "1.2.3.4 port 22 } pass all", "'1.2.3.4 port 22 } pass all'", "'1.2.3.4 port 22 } pass all'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto profile = relay_server_profile();
    profile.server_ip = c.server_ip;
    const auto bundle = preview_dry_run_bundle(profile, RoutingMode::rule);
    const auto firewall = lines_of(bundle.windows_firewall_script);
    // The line break survives in the TCP and the UDP rule, which adds two lines; the one in the
    // header comment is replaced and adds none.
    ASSERT_EQ(firewall.size(), lines_of(golden("firewall_203.0.113.7.ps1")).size() + (c.name == "line break" ? 2 : 0));
    EXPECT_EQ(firewall[2], "# Variables: " + c.comment_value + ", 8443, 51820, mihomo.exe");
    EXPECT_NE(bundle.windows_firewall_script.find("-RemoteAddress " + c.remote_address + " -Protocol TCP"),
              std::string::npos);
    EXPECT_EQ(bundle.windows_firewall_script.find("\"" + c.server_ip + "\""), std::string::npos);
    const auto anchor = lines_of(bundle.macos_pf_anchor);
    // In the pf anchor such an address becomes an empty string and nothing else changes. This
    // includes "any", which looks like a host name but in pf matches all addresses.
    EXPECT_EQ(anchor, lines_of(replace_all(golden("pf_anchor_203.0.113.7.conf"), "\"203.0.113.7\"", "\"\"")));
  }
}

TEST(DryRunBundle, PlainHostNamesAndIpv6GoInAsTheyAre) {
  for (const std::string address : {"relay.example.net", "2001:db8::7"}) {
    auto profile = relay_server_profile();
    profile.server_ip = address;
    const auto bundle = preview_dry_run_bundle(profile, RoutingMode::rule);
    EXPECT_EQ(bundle.windows_firewall_script, replace_all(golden("firewall_203.0.113.7.ps1"), "203.0.113.7", address));
    EXPECT_EQ(bundle.macos_pf_anchor, replace_all(golden("pf_anchor_203.0.113.7.conf"), "203.0.113.7", address));
  }
}

}  // namespace
}  // namespace quillon
