// Rendered configurations checked by the model of what the real proxy core accepts (tests/support/tools).
#include "shield/mihomo_config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/shield/fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

using tests::isp_landing;
using tests::local_proxy_vpn;
using tests::local_vpn_profile;
using tests::relay_server_profile;
using tests::tun_vpn;

// Each verdict stands for a pair of runs, one with warnings counted as failures and one without.
enum class Verdict {
  accepted_strict,  // no error and no warning
  accepted,         // no error; a known warning remains
  refused,
};

struct ValidatorCase {
  // Also the name of the rendered file in the shared temporary directory, so it should be unique.
  std::string name;
  ServerProfile profile;
  RoutingMode mode;
  Verdict verdict;
};

// Passing std::nullopt removes the landing. The anonymous namespace keeps this apart from helpers
// of the same name in other tests.
ServerProfile relay_with(std::optional<IspLandingConfig> landing) {
  auto profile = relay_server_profile();
  profile.isp_landing = std::move(landing);
  return profile;
}

// Covers both templates, with each mode used by several rows. A new combination of protocols
// belongs here with the verdict the validator gives for it.
std::vector<ValidatorCase> cases() {
  using enum Verdict;
  return {
      {"dedicated_landing_all_overseas", relay_with(isp_landing(ProxyProtocol::socks5, IspScope::all_overseas)),
       RoutingMode::rule, accepted_strict},
      {"dedicated_http_landing_ai_only", relay_with(isp_landing(ProxyProtocol::http)), RoutingMode::global,
       accepted_strict},
      {"dedicated_no_landing", relay_with(std::nullopt), RoutingMode::rule, accepted_strict},
      {"local_landing_all_overseas",
       local_vpn_profile(local_proxy_vpn(), isp_landing(ProxyProtocol::socks5, IspScope::all_overseas)),
       RoutingMode::rule, accepted_strict},
      {"local_http_both_ai_only",
       local_vpn_profile(local_proxy_vpn(ProxyProtocol::http), isp_landing(ProxyProtocol::http)), RoutingMode::global,
       accepted_strict},
      {"local_default_relay", local_vpn_profile(std::nullopt, isp_landing()), RoutingMode::rule, accepted_strict},
      // UDP of a socks5 landing cannot ride an http first hop; the core still loads the file.
      {"local_http_vpn_socks5_landing", local_vpn_profile(local_proxy_vpn(ProxyProtocol::http), isp_landing()),
       RoutingMode::rule, accepted},
      {"tun_landing_all_overseas",
       local_vpn_profile(tun_vpn(), isp_landing(ProxyProtocol::socks5, IspScope::all_overseas)), RoutingMode::rule,
       accepted_strict},
      {"tun_landing_ai_only", local_vpn_profile(tun_vpn(), isp_landing(ProxyProtocol::http)), RoutingMode::global,
       accepted_strict},
      // Groups name Landing-Static-ISP although no such proxy exists.
      {"local_no_landing", local_vpn_profile(local_proxy_vpn(), std::nullopt), RoutingMode::rule, refused},
      {"tun_no_landing", local_vpn_profile(tun_vpn(), std::nullopt), RoutingMode::rule, refused},
  };
}

// Runs the checker script in a Python process of its own and hands back its exit code and output.
// QUILLON_TEST_TOOLS has to be set to the script's directory before this is called.
tests::ProgramRun validate(const std::filesystem::path& config, bool strict) {
  const std::filesystem::path tools = std::getenv("QUILLON_TEST_TOOLS");
  std::vector<std::string> argv{"/usr/bin/python3", (tools / "validate_mihomo_config.py").string(), config.string()};
  if (strict) argv.push_back("--strict");
  // Bounds one run at 60 seconds so that a hanging script cannot block the whole test program.
  return tests::run_program(argv, "", {}, std::chrono::seconds(60));
}

TEST(ConfigValidator, RendersAreAcceptedOrRefusedAsTheCoreWould) {
  tests::TempDir dir;
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / (c.name + ".yaml");
    tests::write_file(path, render_mihomo_config(c.profile, c.mode, "DEMO_ONLY_CTRL_PASS_WORD"));
    // Both runs read the same file, so a difference between them can only come from --strict.
    const auto strict = validate(path, true);
    // The exit code of a run that was cut off says nothing about the configuration.
    ASSERT_FALSE(strict.timed_out);
    const auto plain = validate(path, false);
    switch (c.verdict) {
      case Verdict::accepted_strict:
        EXPECT_EQ(strict.exit_code, 0) << strict.out << strict.err;
        break;
      case Verdict::accepted:
        EXPECT_EQ(plain.exit_code, 0) << plain.out << plain.err;
        // The strict run has to fail here. Once the warning is gone this check breaks, and the row
        // belongs under accepted_strict.
        EXPECT_EQ(strict.exit_code, 1) << strict.out;
        break;
      case Verdict::refused:
        EXPECT_EQ(plain.exit_code, 1) << plain.out;
        // Exit code 1 alone could have another cause, so the message must name the missing proxy.
        EXPECT_NE(plain.out.find("'Landing-Static-ISP' not found"), std::string::npos) << plain.out;
        break;
    }
  }
}

// Profile text full of YAML syntax still yields a file whose YAML the core's parser reads.
TEST(ConfigValidator, OddProfileTextKeepsTheYamlReadable) {
  tests::TempDir dir;
  auto profile = relay_with(isp_landing());
  // The line feed puts "- MATCH" at the start of a line, where a bare value would end and a new
  // list item could begin.
  profile.server_ip = "1.2.3.4\n- MATCH,DIRECT # \"x\"";
  // Mixes a backslash, a quote and control characters with U+0085, U+2028 and U+2029, which YAML
  // 1.1 treats as line breaks, and with a byte order mark in mid-text.
  profile.hysteria2.password = "\\\"\t\r\x01\x7f\u0085\u2028\u2029\uFEFF: - #{{API_SECRET}}";
  // Holds characters that have a meaning in YAML or may not start a bare value, with a no-break
  // space among them.
  profile.isp_landing->password = "p'\"\\ \u00a0&*!|>%@`";
  const auto path = dir.path() / "odd.yaml";
  tests::write_file(path, render_mihomo_config(profile, RoutingMode::rule, "DEMO_ONLY_CTRL_PASS_WORD"));
  const auto run = validate(path, false);
  ASSERT_FALSE(run.timed_out);
  // The exit code is left out on purpose: this file is refused because of its address, and what
  // matters is that neither parsing nor decoding is the reason.
  EXPECT_EQ(run.out.find("does not parse"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not UTF-8"), std::string::npos) << run.out;
  // The address is not one, so the core refuses the file as a whole rather than routing by it.
  EXPECT_NE(run.out.find("tun.route-exclude-address[4]"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace quillon
