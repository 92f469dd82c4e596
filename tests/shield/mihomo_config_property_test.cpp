// Outside text in every profile field must reach config.yaml as data: whatever the text holds
// (quotes, backslashes, line breaks, control characters, YAML indicators, placeholder names), the
// file still parses with the same structure and every field reads back exactly. The same against
// ten thousand profiles and the preview scripts: hostile_profile_property_test.cpp.
#include "shield/mihomo_config.h"

#include <gtest/gtest.h>

#include <random>

#include "base/text.h"
#include "tests/shield/fixtures.h"
#include "tests/shield/hostile_text.h"
#include "tests/shield/yaml_helpers.h"

namespace quillon {
namespace {

using tests::find_named;
using tests::proxy_names;

// Leaves long texts off, so a text has at most 12 pieces and may be empty.
std::string random_text(std::mt19937& rng) { return tests::random_hostile_text(rng); }

// A text that is not blank after trimming, so the landing stays usable.
std::string random_server(std::mt19937& rng) { return random_text(rng) + "x" + random_text(rng); }

// A credential that is blank after trimming must leave its key out altogether, not write an empty
// value. The ASSERT inside the lambda leaves only the lambda, so the password is still checked
// when the username fails.
void expect_credentials(const YAML::Node& entry, const IspLandingConfig& landing) {
  const auto expect_field = [&](const char* key, const std::optional<std::string>& value) {
    if (value && !is_blank(*value)) {
      ASSERT_TRUE(entry[key]) << key;
      EXPECT_EQ(entry[key].as<std::string>(), trim(*value)) << key;
    } else {
      EXPECT_FALSE(entry[key]) << key;
    }
  };
  expect_field("username", landing.username);
  expect_field("password", landing.password);
}

// Username and password may come out blank, which exercises the missing-key branch of
// expect_credentials; the server cannot, because of its fixed "x". The port stays the one the
// fixture pairs with the protocol.
IspLandingConfig random_landing(std::mt19937& rng) {
  auto landing = tests::isp_landing(rng() % 2 ? ProxyProtocol::socks5 : ProxyProtocol::http,
                                    rng() % 2 ? IspScope::ai_only : IspScope::all_overseas);
  landing.server = random_server(rng);
  landing.username = random_text(rng);
  landing.password = random_text(rng);
  return landing;
}

constexpr int kRounds = 400;

// The reference profile has no landing assigned while each random one has, so equal rule counts
// also show that neither a landing nor its scope adds a rule here.
TEST(ConfigYamlProperty, DedicatedRelayFieldsReadBackExactly) {
  std::mt19937 rng(20250102);
  const auto reference = YAML::Load(render_mihomo_config(tests::relay_server_profile(), RoutingMode::rule, "secret"));
  for (int round = 0; round < kRounds; ++round) {
    auto profile = tests::relay_server_profile();
    profile.server_ip = random_text(rng);
    profile.reality.uuid = random_text(rng);
    profile.reality.public_key = random_text(rng);
    profile.reality.short_id = random_text(rng);
    profile.reality.sni = random_text(rng);
    profile.hysteria2.password = random_text(rng);
    profile.hysteria2.sni = random_text(rng);
    profile.hysteria2.sha256_pin = random_text(rng);
    profile.isp_landing = random_landing(rng);
    const std::string secret = random_text(rng);
    const auto text = render_mihomo_config(profile, RoutingMode::rule, secret);
    SCOPED_TRACE(::testing::Message() << "round " << round << "\n" << text);

    YAML::Node config;
    ASSERT_NO_THROW(config = YAML::Load(text));
    EXPECT_EQ(config["secret"].as<std::string>(), secret);
    EXPECT_EQ(config["rules"].size(), reference["rules"].size());
    // Where the address stands bare in a rule or list, its commas are written as U+FFFD.
    const std::string bare_address = tests::without_commas(profile.server_ip);
    EXPECT_EQ(config["rules"][0].as<std::string>(), "IP-CIDR," + bare_address + "/32,DIRECT,no-resolve");
    EXPECT_EQ(config["rules"][1].as<std::string>(), "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve");
    // Four entries come before the relay's own address, which must be the last one, at index 4.
    EXPECT_EQ(config["tun"]["route-exclude-address"].size(), 5u);
    EXPECT_EQ(config["tun"]["route-exclude-address"][4].as<std::string>(), bare_address + "/32");
    EXPECT_EQ(config["proxy-groups"].size(), 5u);
    EXPECT_EQ(proxy_names(config),
              (std::vector<std::string>{"Primary-VLESS-REALITY", "Backup-Hysteria2", "Landing-Static-ISP"}));

    const auto vless = *find_named(config["proxies"], "Primary-VLESS-REALITY");
    // In a field of its own the address keeps its commas; only the bare uses in the rule and the
    // exclude list replace them.
    EXPECT_EQ(vless["server"].as<std::string>(), profile.server_ip);
    EXPECT_EQ(vless["uuid"].as<std::string>(), profile.reality.uuid);
    EXPECT_EQ(vless["servername"].as<std::string>(), profile.reality.sni);
    EXPECT_EQ(vless["reality-opts"]["public-key"].as<std::string>(), profile.reality.public_key);
    EXPECT_EQ(vless["reality-opts"]["short-id"].as<std::string>(), profile.reality.short_id);
    EXPECT_EQ(vless["client-fingerprint"].as<std::string>(), "chrome");
    const auto hy2 = *find_named(config["proxies"], "Backup-Hysteria2");
    EXPECT_EQ(hy2["server"].as<std::string>(), profile.server_ip);
    EXPECT_EQ(hy2["password"].as<std::string>(), profile.hysteria2.password);
    EXPECT_EQ(hy2["sni"].as<std::string>(), profile.hysteria2.sni);
    EXPECT_EQ(hy2["fingerprint"].as<std::string>(), profile.hysteria2.sha256_pin);
    // Certificate checking must stay on whatever the pin holds, even when the random pin is empty.
    EXPECT_FALSE(hy2["skip-cert-verify"].as<bool>());
    const auto isp = *find_named(config["proxies"], "Landing-Static-ISP");
    // Landing texts are trimmed by the renderer, so the expected value is too; the relay's own
    // fields above must come back with their outer spaces intact.
    EXPECT_EQ(isp["server"].as<std::string>(), trim(profile.isp_landing->server));
    EXPECT_EQ(isp["dialer-proxy"].as<std::string>(), "Auto-Same-VPS");
    expect_credentials(isp, *profile.isp_landing);
    // EXPECT failures, and ASSERT failures inside helpers, do not leave this loop, so it stops
    // here to report one bad round instead of hundreds.
    if (::testing::Test::HasFailure()) break;
  }
}

// The mode passed to the renderer must reach the file: the profile builder sets no routing mode,
// yet "global" is expected. This shape has three groups, not five, and the landing comes before
// the relay in the proxy list.
TEST(ConfigYamlProperty, LocalVpnFieldsReadBackExactly) {
  std::mt19937 rng(7);
  for (int round = 0; round < kRounds; ++round) {
    // Kept as a local because the profile receives a copy; the relay entry is compared with it at
    // the end of the round.
    auto vpn = tests::local_proxy_vpn(rng() % 2 ? ProxyProtocol::socks5 : ProxyProtocol::http);
    // Unlike the landing's server, the host may be blank. The relay entry must still be written
    // then, with an empty server.
    vpn.host = random_text(rng);
    const auto profile = tests::local_vpn_profile(vpn, random_landing(rng));
    const std::string secret = random_text(rng);
    const auto text = render_mihomo_config(profile, RoutingMode::global, secret);
    SCOPED_TRACE(::testing::Message() << "round " << round << "\n" << text);

    YAML::Node config;
    ASSERT_NO_THROW(config = YAML::Load(text));
    EXPECT_EQ(config["secret"].as<std::string>(), secret);
    EXPECT_EQ(config["mode"].as<std::string>(), "global");
    EXPECT_EQ(config["proxy-groups"].size(), 3u);
    EXPECT_EQ(proxy_names(config), (std::vector<std::string>{"Landing-Static-ISP", "Local-VPN-Relay"}));
    const auto isp = *find_named(config["proxies"], "Landing-Static-ISP");
    EXPECT_EQ(isp["server"].as<std::string>(), trim(profile.isp_landing->server));
    // Here the landing dials through the VPN proxy itself, where the dedicated relay uses the
    // "Auto-Same-VPS" group.
    EXPECT_EQ(isp["dialer-proxy"].as<std::string>(), "Local-VPN-Relay");
    expect_credentials(isp, *profile.isp_landing);
    const auto relay = *find_named(config["proxies"], "Local-VPN-Relay");
    EXPECT_EQ(relay["server"].as<std::string>(), trim(vpn.host));
    EXPECT_EQ(relay["port"].as<int>(), vpn.port);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace quillon
