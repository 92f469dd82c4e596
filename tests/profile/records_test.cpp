/*
 * Checks how profile records turn into JSON and back: the key order and text written, the defaults
 * taken for absent keys, and the input that is refused. A filled profile from one helper feeds the
 * nested-record, file-form and round-trip tests, while the reading tests hand short JSON texts to
 * read_record_text and look at the value or the error. The compact forms are compared whole, so
 * adding, renaming or moving a field changes the expected strings.
 */
#include "profile/records.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Sets both optional nested records and several values unlike the defaults, so a field lost on the
// way shows up in a comparison. The Chinese labels exercise UTF-8, and the password holds a quote
// and a backslash, which JSON must escape.
ServerProfile local_profile() {
  ServerProfile p;
  p.relay_mode = RelayMode::local_vpn;
  p.local_vpn = LocalVpnConfig{LocalVpnKind::local_proxy,  ProxyProtocol::http, "127.0.0.1", 7897, "vpnclient",
                               "本机 VPN (127.0.0.1:7897)"};
  p.label = "静态 ISP 护盾 (203.0.113.7)";
  p.server_ip = "127.0.0.1:7897";
  p.provisioned_at = "2026-12-14T05:06:07+00:00";
  p.isp_landing = IspLandingConfig{true,       ProxyProtocol::socks5, true, "203.0.113.7", 1080, "user",
                                   "p\"a\\ss", IspScope::all_overseas};
  p.routing_mode = RoutingMode::global;
  return p;
}

TEST(ProfileJson, WritesEveryKeyInOrderWithNullsAndNestedRecords) {
  ServerProfile p;
  p.label = "x";
  p.server_ip = "1.2.3.4";
  p.provisioned_at = "t";
  // Unset optionals are written as null rather than left out, and reality and hysteria2 appear
  // with their zero and empty defaults. Even a changed order of fields fails here.
  EXPECT_EQ(to_compact_json(Json(p)),
            R"({"relay_mode":"dedicated_vps","local_vpn":null,"label":"x","server_ip":"1.2.3.4","provisioned_at":"t",)"
            R"("reality":{"port":0,"uuid":"","public_key":"","short_id":"","sni":"","flow":""},)"
            R"("hysteria2":{"port":0,"password":"","sni":"","sha256_pin":""},"isp_landing":null,"routing_mode":"rule",)"
            R"("xray_version":null,"hysteria_version":null,"terminal_proxy":true})");
}

TEST(ProfileJson, NestedRecordsKeepTheirKeyOrder) {
  const Json j = local_profile();
  // The literal needs the delimiter j because the label ends in a parenthesis followed by a quote,
  // which would close a plain raw string early.
  EXPECT_EQ(
      to_compact_json(j["local_vpn"]),
      R"j({"kind":"local_proxy","protocol":"http","host":"127.0.0.1","port":7897,"process_name":"vpnclient","label":"本机 VPN (127.0.0.1:7897)"})j");
  EXPECT_EQ(
      to_compact_json(j["isp_landing"]),
      R"({"enabled":true,"protocol":"socks5","explicit_protocol":true,"server":"203.0.113.7","port":1080,"username":"user","password":"p\"a\\ss","scope":"all_overseas"})");
}

TEST(ProfileJson, FileFormIsTwoSpacePrettyUtf8WithoutTrailingNewline) {
  const std::string text = to_file_json(Json(local_profile()));
  EXPECT_EQ(text.substr(0, 30), "{\n  \"relay_mode\": \"local_vpn\",");
  EXPECT_NE(text.find("\n    \"kind\": \"local_proxy\",\n"), std::string::npos);
  EXPECT_NE(text.find("静态 ISP 护盾"), std::string::npos);  // not \u-escaped
  EXPECT_EQ(text.back(), '}');
}

TEST(ProfileJson, RoundTripIsExactAndDropsUnknownKeys) {
  const ServerProfile p = local_profile();
  Json j = p;
  // One unknown key sits at the top and one inside a nested record, so both levels must ignore
  // what they do not know instead of failing.
  j["future_key"] = 42;
  j["isp_landing"]["unknown"] = "x";
  auto back = read_record<ServerProfile>(j);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
  EXPECT_EQ(to_file_json(Json(*back)), to_file_json(Json(p)));
}

TEST(ProfileJson, MissingKeysTakeTheirDefaults) {
  auto p = read_record_text<ServerProfile>(R"({"label":"l","server_ip":"s","provisioned_at":"t"})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->relay_mode, RelayMode::dedicated_vps);
  EXPECT_EQ(p->routing_mode, RoutingMode::rule);
  EXPECT_EQ(p->reality, RealityConfig{});
  EXPECT_EQ(p->hysteria2, Hysteria2Config{});
  EXPECT_FALSE(p->local_vpn);
  EXPECT_FALSE(p->isp_landing);

  auto vpn = read_record_text<LocalVpnConfig>("{}");
  ASSERT_TRUE(vpn);
  EXPECT_EQ(*vpn, (LocalVpnConfig{LocalVpnKind::local_proxy, ProxyProtocol::socks5, "127.0.0.1", 0, std::nullopt,
                                  std::nullopt}));

  auto landing = read_record_text<IspLandingConfig>(R"({"enabled":true,"server":"h","port":1})");
  ASSERT_TRUE(landing);
  EXPECT_EQ(*landing, (IspLandingConfig{true, ProxyProtocol::socks5, false, "h", 1, std::nullopt, std::nullopt,
                                        IspScope::ai_only}));

  auto input = read_record_text<LocalVpnQuickSetupInput>(
      R"({"isp_landing":{"enabled":false,"server":"h","port":2},"local_vpn":null})");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->routing_mode, RoutingMode::rule);
  EXPECT_FALSE(input->local_vpn);
  EXPECT_FALSE(input->label);
}

TEST(ProfileJson, NullAndMissingNestedRecordsBothMeanNone) {
  auto p = read_record_text<ServerProfile>(
      R"({"label":"l","server_ip":"s","provisioned_at":"t","local_vpn":null,"isp_landing":null,"xray_version":null})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->local_vpn);
  EXPECT_FALSE(p->isp_landing);
  EXPECT_FALSE(p->xray_version);
}

TEST(ProfileJson, RejectsWhatTheRecordsDoNotAllow) {
  // Apart from the last two, each row breaks one rule in an otherwise acceptable record, so the
  // refusal can be put down to that rule. The ports 65536 and -1 lie just outside 0 to 65535, and
  // the error must quote them.
  const struct {
    const char* what;
    const char* json;
    // An empty part is found at position 0 of any string, so the last two rows check only that the
    // text is refused, not what the error says.
    const char* message_part;
  } cases[] = {
      {"no label", R"({"server_ip":"s","provisioned_at":"t"})", "label"},
      {"no server_ip", R"({"label":"l","provisioned_at":"t"})", "server_ip"},
      {"no provisioned_at", R"({"label":"l","server_ip":"s"})", "provisioned_at"},
      {"landing without enabled",
       R"({"label":"l","server_ip":"s","provisioned_at":"t","isp_landing":{"server":"h","port":1}})", "enabled"},
      {"landing without server",
       R"({"label":"l","server_ip":"s","provisioned_at":"t","isp_landing":{"enabled":true,"port":1}})", "server"},
      {"landing without port",
       R"({"label":"l","server_ip":"s","provisioned_at":"t","isp_landing":{"enabled":true,"server":"h"}})", "port"},
      {"port 65536", R"({"label":"l","server_ip":"s","provisioned_at":"t","reality":{"port":65536}})", "65536"},
      {"port -1", R"({"label":"l","server_ip":"s","provisioned_at":"t","hysteria2":{"port":-1}})", "-1"},
      {"port as text", R"({"label":"l","server_ip":"s","provisioned_at":"t","local_vpn":{"port":"80"}})", "port"},
      {"port as fraction", R"({"label":"l","server_ip":"s","provisioned_at":"t","local_vpn":{"port":80.5}})", "port"},
      {"unknown protocol", R"({"label":"l","server_ip":"s","provisioned_at":"t","local_vpn":{"protocol":"https"}})",
       "https"},
      {"unknown relay mode", R"({"relay_mode":"vps","label":"l","server_ip":"s","provisioned_at":"t"})", "vps"},
      {"enum in wrong case", R"({"routing_mode":"Rule","label":"l","server_ip":"s","provisioned_at":"t"})", "Rule"},
      {"label not text", R"({"label":5,"server_ip":"s","provisioned_at":"t"})", "string"},
      {"not an object", R"([1,2])", ""},
      {"truncated", R"({"label":"l",)", ""},
  };
  for (const auto& c : cases) {
    auto p = read_record_text<ServerProfile>(c.json);
    // Ends the test at the first text that is accepted, since p then holds no error to read below.
    ASSERT_FALSE(p) << c.what;
    EXPECT_NE(p.error().find(c.message_part), std::string::npos) << c.what << ": " << p.error();
  }
}

TEST(ProfileJson, EnumerationsWriteTheirFixedTexts) {
  EXPECT_EQ(Json(LocalVpnKind::tun_passthrough), "tun_passthrough");
  EXPECT_EQ(Json(IspScope::all_overseas), "all_overseas");
  EXPECT_EQ(Json(RelayMode::local_vpn), "local_vpn");
  EXPECT_EQ(Json(RoutingMode::global), "global");
  EXPECT_EQ(Json(ProxyProtocol::http), "http");
}

// A record with the other integer fields the program's records have (durations, counts).
struct Measured {
  std::optional<std::int64_t> latency_ms;
  std::uint64_t count = 0;
};

// The parameter carries only the type. Measured is its template argument, so argument-dependent
// lookup finds this overload although it sits in an unnamed namespace.
constexpr auto json_fields(std::type_identity<Measured>) {
  return std::tuple{field("latency_ms", &Measured::latency_ms), field("count", &Measured::count)};
}

TEST(ProfileJson, OtherIntegersAreReadOnlyWhenTheyFit) {
  // The first two rows hold the largest values that fit, 2^64-1 for the unsigned count and 2^63-1
  // for the signed latency; 2^63 is refused. 1e19 is below 2^64, yet it is refused as well because
  // it is written as a floating-point number.
  const std::pair<const char*, bool> cases[] = {
      {R"({"latency_ms":-5,"count":18446744073709551615})", true},
      {R"({"latency_ms":9223372036854775807})", true},
      {R"({"latency_ms":9223372036854775808})", false},
      {R"({"latency_ms":1e300})", false},  // converting it would be undefined behaviour
      {R"({"latency_ms":12.5})", false},
      {R"({"count":-1})", false},
      {R"({"count":1e19})", false},
  };
  for (const auto& [json, read] : cases) EXPECT_EQ(read_record_text<Measured>(json).has_value(), read) << json;
}

}  // namespace
}  // namespace quillon
