#include "shield/mihomo_config.h"

#include "shield/any_case_rules.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "base/text.h"
#include "tests/shield/fixtures.h"
#include "tests/shield/yaml_helpers.h"
#include "tests/support/temp_env.h"

namespace quillon {
namespace {

using tests::find_named;
using tests::group_members;
using tests::isp_landing;
using tests::local_proxy_vpn;
using tests::local_vpn_profile;
using tests::proxy_names;
using tests::relay_server_profile;
using tests::tun_vpn;
using Members = std::vector<std::string>;

// Fixed, because the rendered text contains the secret and the golden files are compared byte for
// byte.
constexpr std::string_view kSecret = "S3cretS3cretS3cretS3cret";

// YAML::Load throws on text that is not valid YAML, so a test using this also fails when the
// render cannot be parsed at all.
YAML::Node render_yaml(const ServerProfile& profile, RoutingMode mode = RoutingMode::rule) {
  return YAML::Load(render_mihomo_config(profile, mode, kSecret));
}

// Replaces the fixture's landing as a whole; std::nullopt gives a dedicated profile without one,
// whatever the fixture holds.
ServerProfile relay_with(std::optional<IspLandingConfig> landing) {
  auto profile = relay_server_profile();
  profile.isp_landing = std::move(landing);
  return profile;
}

std::vector<std::string> lines_of(const std::string& text) { return split(text, "\n"); }

// Compares whole lines, indentation included. Text that merely occurs inside a longer line does
// not count, and the negative check for an injected MATCH rule depends on that.
bool has_line(const std::string& text, const std::string& line) {
  for (const auto& l : lines_of(text))
    if (l == line) return true;
  return false;
}

// ---- golden texts ---------------------------------------------------------------------------

struct GoldenCase {
  // Serves as the golden file's base name and as the test name suffix, so it must be unique and
  // hold only letters, digits and underscores, as GoogleTest requires.
  std::string name;
  // A function rather than a value, so the profile is built inside the test body and not while the
  // parameter list is set up.
  std::function<ServerProfile()> profile;
  RoutingMode mode;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; it only gives TEST_P a parameter type.
class GoldenConfig : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenConfig, RendersTheExpectedTextByteForByte) {
  const auto& c = GetParam();
  // The case dedicated_without_landing, for example, is compared with
  // dedicated_without_landing.yaml in the golden directory.
  const auto golden = tests::golden_dir() / (c.name + ".yaml");
  const std::string rendered = render_mihomo_config(c.profile(), c.mode, kSecret);
  // QUILLON_REWRITE_GOLDEN=1 writes the rendered text as the new golden text (then read the diff).
  if (std::getenv("QUILLON_REWRITE_GOLDEN")) tests::write_file(golden, rendered);
  // In a rewriting run this reads back what was just written, so such a run says nothing about
  // whether the text is right.
  EXPECT_EQ(rendered, tests::read_file(golden));
}

// Both templates appear, each in two shapes: dedicated with and without a landing, local behind a
// proxy VPN and behind a TUN VPN. The last argument names each test after its case instead of its
// index.
INSTANTIATE_TEST_SUITE_P(
    Templates, GoldenConfig,
    ::testing::Values(GoldenCase{"dedicated_socks5_landing_all_overseas",
                                 [] { return relay_with(isp_landing(ProxyProtocol::socks5, IspScope::all_overseas)); },
                                 RoutingMode::rule},
                      GoldenCase{"dedicated_without_landing", [] { return relay_with(std::nullopt); },
                                 RoutingMode::global},
                      GoldenCase{"local_socks5_vpn_http_landing",
                                 [] { return local_vpn_profile(local_proxy_vpn(), isp_landing(ProxyProtocol::http)); },
                                 RoutingMode::rule},
                      GoldenCase{"local_tun_socks5_landing_all_overseas",
                                 [] {
                                   return local_vpn_profile(tun_vpn(),
                                                            isp_landing(ProxyProtocol::socks5, IspScope::all_overseas));
                                 },
                                 RoutingMode::rule}),
    [](const auto& info) { return info.param.name; });

// ---- member lists ---------------------------------------------------------------------------

struct MemberRow {
  // Shown in the failure trace only; unlike the golden names it is not used as a file name.
  std::string name;
  ServerProfile profile;
  // Compared as vectors, so a changed order fails just as a missing member does.
  Members ai_shield, overseas, global;
  Members proxies;  // the proxy entries, in order
};

// The scope decides who leads OVERSEAS: with all_overseas the landing comes first, with ai_only
// the VPS-RELAY, Local-VPN-Relay or DIRECT path does, and the other one follows. For a dedicated
// profile that is Landing-Static-ISP, VPS-RELAY against VPS-RELAY, Landing-Static-ISP. AI-SHIELD
// holds the landing alone in either scope. The TUN rows have DIRECT where the proxy VPN rows have
// Local-VPN-Relay.
std::vector<MemberRow> member_rows() {
  const Members vps{"Primary-VLESS-REALITY", "Backup-Hysteria2"};
  // The dedicated template writes its VPS entries first and the landing last, while the local one
  // below starts with the landing.
  const Members vps_and_isp{"Primary-VLESS-REALITY", "Backup-Hysteria2", "Landing-Static-ISP"};
  const Members isp_and_relay{"Landing-Static-ISP", "Local-VPN-Relay"};
  return {
      {"dedicated_all_overseas",
       relay_with(isp_landing(ProxyProtocol::socks5, IspScope::all_overseas)),
       {"Landing-Static-ISP"},
       {"Landing-Static-ISP", "VPS-RELAY"},
       {"AI-SHIELD", "OVERSEAS"},
       vps_and_isp},
      {"dedicated_ai_only",
       relay_with(isp_landing(ProxyProtocol::http, IspScope::ai_only)),
       {"Landing-Static-ISP"},
       {"VPS-RELAY", "Landing-Static-ISP"},
       {"AI-SHIELD", "OVERSEAS"},
       vps_and_isp},
      {"dedicated_no_landing",
       relay_with(std::nullopt),
       {"Auto-Same-VPS", "Primary-VLESS-REALITY", "Backup-Hysteria2"},
       {"VPS-RELAY"},
       {"AI-SHIELD", "OVERSEAS"},
       vps},
      {"local_all_overseas",
       local_vpn_profile(local_proxy_vpn(), isp_landing(ProxyProtocol::socks5, IspScope::all_overseas)),
       {"Landing-Static-ISP"},
       {"Landing-Static-ISP", "Local-VPN-Relay"},
       {"Landing-Static-ISP", "Local-VPN-Relay"},
       isp_and_relay},
      {"local_ai_only",
       local_vpn_profile(local_proxy_vpn(), isp_landing()),
       {"Landing-Static-ISP"},
       {"Local-VPN-Relay", "Landing-Static-ISP"},
       {"Landing-Static-ISP", "Local-VPN-Relay"},
       isp_and_relay},
      {"local_no_landing",
       local_vpn_profile(local_proxy_vpn(), std::nullopt),
       {"Landing-Static-ISP"},
       {"Local-VPN-Relay", "Landing-Static-ISP"},
       {"Landing-Static-ISP", "Local-VPN-Relay"},
       {"Local-VPN-Relay"}},
      {"tun_all_overseas",
       local_vpn_profile(tun_vpn(), isp_landing(ProxyProtocol::socks5, IspScope::all_overseas)),
       {"Landing-Static-ISP"},
       {"Landing-Static-ISP", "DIRECT"},
       {"Landing-Static-ISP", "DIRECT"},
       {"Landing-Static-ISP"}},
      {"tun_ai_only",
       local_vpn_profile(tun_vpn(), isp_landing()),
       {"Landing-Static-ISP"},
       {"DIRECT", "Landing-Static-ISP"},
       {"Landing-Static-ISP", "DIRECT"},
       {"Landing-Static-ISP"}},
      {"tun_no_landing",
       local_vpn_profile(tun_vpn(), std::nullopt),
       {"Landing-Static-ISP"},
       {"DIRECT", "Landing-Static-ISP"},
       {"Landing-Static-ISP", "DIRECT"},
       {}},
  };
}

TEST(MemberLists, EveryRowOfTheTableNamesItsMembersInOrder) {
  for (const auto& row : member_rows()) {
    // All rows pass through the same four checks, so the line number alone would not tell which
    // row failed.
    SCOPED_TRACE(row.name);
    const auto config = render_yaml(row.profile);
    EXPECT_EQ(group_members(config, "AI-SHIELD"), row.ai_shield);
    EXPECT_EQ(group_members(config, "OVERSEAS"), row.overseas);
    EXPECT_EQ(group_members(config, "GLOBAL"), row.global);
    EXPECT_EQ(proxy_names(config), row.proxies);
  }
}

// Works on the text, since a YAML parser would also accept another indentation or names without
// quotes.
TEST(MemberLists, MemberLinesAreSixSpacesAHyphenAndAQuotedName) {
  const auto text = render_mihomo_config(relay_with(isp_landing()), RoutingMode::rule, kSecret);
  // The empty line closing the pattern shows that the list ends after these two names. This is the
  // ai_only order of OVERSEAS, the scope isp_landing() gives by default.
  EXPECT_NE(text.find("    proxies:\n      - \"VPS-RELAY\"\n      - \"Landing-Static-ISP\"\n\n"), std::string::npos);
  const auto local = render_mihomo_config(local_vpn_profile(tun_vpn(), isp_landing()), RoutingMode::rule, kSecret);
  // The landing before DIRECT is the GLOBAL order for this profile, and the pattern runs on into
  // "rules:", which pins GLOBAL as the last group of the file.
  EXPECT_NE(local.find("      - \"Landing-Static-ISP\"\n      - \"DIRECT\"\n\nrules:\n"), std::string::npos);
}

// ---- usable landing -------------------------------------------------------------------------

TEST(UsableIspLanding, NeedsPresenceEnabledServerAndPort) {
  struct Case {
    std::string name;
    // Alters one aspect of a landing that is otherwise complete, so a failing case points to a
    // single condition.
    std::function<void(IspLandingConfig&)> change;
    bool usable;
  };
  // A server made up of blanks counts as missing, and the ideographic space U+3000 is a blank too.
  // Blanks around a real name do no harm.
  const std::vector<Case> cases{
      {"complete", [](auto&) {}, true},
      {"disabled", [](auto& l) { l.enabled = false; }, false},
      {"port 0", [](auto& l) { l.port = 0; }, false},
      {"server of spaces", [](auto& l) { l.server = "   "; }, false},
      {"server of tab and ideographic space", [](auto& l) { l.server = "\t\u3000"; }, false},
      {"server with spaces around", [](auto& l) { l.server = "  isp.example.net "; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps the change of one case out of the next.
    auto landing = isp_landing();
    c.change(landing);
    const auto profile = relay_with(landing);
    EXPECT_EQ(usable_isp_landing(profile).has_value(), c.usable);
    const auto config = render_yaml(profile);
    EXPECT_EQ(find_named(config["proxies"], "Landing-Static-ISP").has_value(), c.usable);
    // An unusable landing has to disappear from the group as well as from the proxy entries,
    // because the core refuses a group that names an unknown proxy.
    const Members overseas = c.usable ? Members{"VPS-RELAY", "Landing-Static-ISP"} : Members{"VPS-RELAY"};
    EXPECT_EQ(group_members(config, "OVERSEAS"), overseas);
  }
  // A landing that is absent gives the same answer as one that is present but unusable.
  EXPECT_FALSE(usable_isp_landing(relay_with(std::nullopt)).has_value());
}

TEST(DedicatedTemplate, WithoutLandingTwoEmptyLinesStandBeforeTheGroups) {
  // Only the raw text can show this, since empty lines leave no trace in parsed YAML. With a
  // landing, a single empty line stands before the groups.
  const auto text = render_mihomo_config(relay_with(std::nullopt), RoutingMode::rule, kSecret);
  EXPECT_NE(text.find("    skip-cert-verify: false\n\n\nproxy-groups:\n"), std::string::npos);
}

// ---- landing and relay entries --------------------------------------------------------------

TEST(LandingEntry, ChainedFormCarriesDialerProxyBeforeCredentials) {
  // The landing is dialled through the Auto-Same-VPS group, so its server sees a connection from
  // the VPS and not from the user.
  const auto text = render_mihomo_config(relay_with(isp_landing()), RoutingMode::rule, kSecret);
  // The pattern begins with the last line of the entry before and ends with the next section key,
  // so no extra line can slip in around or inside the landing.
  EXPECT_NE(text.find("    skip-cert-verify: false\n"
                      "\n"
                      "  # Dedicated Static ISP Landing Proxy chained through user's relay VPS\n"
                      "  - name: \"Landing-Static-ISP\"\n"
                      "    type: socks5\n"
                      "    server: \"198.51.100.20\"\n"
                      "    port: 1080\n"
                      "    udp: true\n"
                      "    dialer-proxy: \"Auto-Same-VPS\"\n"
                      "    username: \"ispuser\"\n"
                      "    password: \"isppass\"\n"
                      "\n"
                      "proxy-groups:\n"),
            std::string::npos);
}

// Key order has no meaning to a YAML reader, so this layout can be checked in the text alone.
TEST(LandingEntry, LocalFormPutsDialerProxyLastAndRelayAfterIt) {
  const auto text =
      render_mihomo_config(local_vpn_profile(local_proxy_vpn(), isp_landing()), RoutingMode::rule, kSecret);
  // Starting at "proxies:" proves that the landing is the first entry. The relay carries no
  // credential lines, and its port 7891 comes from the fixture's local VPN.
  EXPECT_NE(text.find("proxies:\n"
                      "  # Dedicated Static ISP Landing Proxy (strictly locked for Claude / AI)\n"
                      "  - name: \"Landing-Static-ISP\"\n"
                      "    type: socks5\n"
                      "    server: \"198.51.100.20\"\n"
                      "    port: 1080\n"
                      "    udp: true\n"
                      "    username: \"ispuser\"\n"
                      "    password: \"isppass\"\n"
                      "    dialer-proxy: \"Local-VPN-Relay\"\n"
                      "\n"
                      "  # User's existing local VPN acting purely as first-hop transport\n"
                      "  - name: \"Local-VPN-Relay\"\n"
                      "    type: socks5\n"
                      "    server: \"127.0.0.1\"\n"
                      "    port: 7891\n"
                      "    udp: true\n"
                      "\n"
                      "proxy-groups:\n"),
            std::string::npos);
}

TEST(LandingEntry, UdpLineOnlyForSocks5) {
  struct Case {
    std::string name;
    ServerProfile profile;
    // Names the entry to look at, as a local profile has both a landing and a relay.
    std::string proxy;
    // Whether the key is present at all; an entry with "udp: false" would not match a false here.
    bool udp;
  };
  // Each entry follows its own protocol. In the last row the landing is socks5, yet the http relay
  // still gets no udp line.
  const std::vector<Case> cases{
      {"socks5 landing", relay_with(isp_landing(ProxyProtocol::socks5)), "Landing-Static-ISP", true},
      {"http landing", relay_with(isp_landing(ProxyProtocol::http)), "Landing-Static-ISP", false},
      {"socks5 local VPN", local_vpn_profile(local_proxy_vpn(ProxyProtocol::socks5), isp_landing()), "Local-VPN-Relay",
       true},
      {"http local VPN", local_vpn_profile(local_proxy_vpn(ProxyProtocol::http), isp_landing()), "Local-VPN-Relay",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = find_named(render_yaml(c.profile)["proxies"], c.proxy);
    // Has to stop the test, because the entry is dereferenced on the next line.
    ASSERT_TRUE(entry);
    // Reading a missing key from a const node gives an undefined node, which converts to false. A
    // present key converts to true whatever its value, hence the separate check of the value
    // below.
    EXPECT_EQ(bool((*entry)["udp"]), c.udp);
    if (c.udp) {
      EXPECT_TRUE((*entry)["udp"].as<bool>());
    }
  }
}

// With no local VPN described, the relay entry is still written, from built-in defaults.
TEST(LocalTemplate, WithoutLocalVpnTheRelayIsTheDefaultSocksPort) {
  const auto entry =
      find_named(render_yaml(local_vpn_profile(std::nullopt, isp_landing()))["proxies"], "Local-VPN-Relay");
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["type"].as<std::string>(), "socks5");
  EXPECT_EQ((*entry)["server"].as<std::string>(), "127.0.0.1");
  // The fixture's local VPN listens on 7891, so 7892 shows that the default was used and not
  // fixture data.
  EXPECT_EQ((*entry)["port"].as<int>(), 7892);
  EXPECT_TRUE((*entry)["udp"].as<bool>());
  EXPECT_FALSE((*entry)["username"]);
}

// With a TUN VPN there is no local proxy port to dial through, so the landing is the only entry
// and is dialled directly.
TEST(LocalTemplate, TunPassThroughHasNoRelayAndNoDialerProxy) {
  const auto config = render_yaml(local_vpn_profile(tun_vpn(), isp_landing()));
  EXPECT_EQ(proxy_names(config), Members{"Landing-Static-ISP"});
  const auto landing = find_named(config["proxies"], "Landing-Static-ISP");
  ASSERT_TRUE(landing);
  EXPECT_FALSE((*landing)["dialer-proxy"]);
  // The rendered file must leave its own tun off here. The key has to exist as well, since
  // as<bool>() throws on a missing one.
  EXPECT_FALSE(config["tun"]["enable"].as<bool>());
}

// ---- trimming and escaping ------------------------------------------------------------------

// A client that resolved the AI name itself still names it in its request; both configurations
// sniff connections that arrived by address for it, on the ports the AI service uses.
TEST(Sniffer, BothTemplatesRecoverTheNameOfAConnectionByAddress) {
  for (const auto& profile : {relay_server_profile(), local_vpn_profile(local_proxy_vpn(), isp_landing()),
                              local_vpn_profile(tun_vpn(), isp_landing())}) {
    const auto sniffer = render_yaml(profile)["sniffer"];
    ASSERT_TRUE(sniffer.IsMap());
    EXPECT_TRUE(sniffer["enable"].as<bool>());
    EXPECT_TRUE(sniffer["parse-pure-ip"].as<bool>());
    EXPECT_EQ(sniffer["sniff"]["HTTP"]["ports"][0].as<std::string>(), "80");
    EXPECT_EQ(sniffer["sniff"]["TLS"]["ports"][0].as<std::string>(), "443");
    EXPECT_EQ(sniffer["sniff"]["QUIC"]["ports"][0].as<std::string>(), "443");
  }
}

TEST(ProfileText, IspAndLocalHostAreTrimmedRelayFieldsAreNot) {
  auto landing = isp_landing();
  landing.server = "  isp.example.net\t";
  landing.username = " user ";
  // Ideographic spaces around a credential are trimmed like ordinary blanks.
  landing.password = "\u3000pass\u3000";
  auto vpn = local_proxy_vpn();
  vpn.host = " 127.0.0.2 ";
  const auto local = render_yaml(local_vpn_profile(vpn, landing));
  const auto isp = *find_named(local["proxies"], "Landing-Static-ISP");
  EXPECT_EQ(isp["server"].as<std::string>(), "isp.example.net");
  EXPECT_EQ(isp["username"].as<std::string>(), "user");
  EXPECT_EQ(isp["password"].as<std::string>(), "pass");
  EXPECT_EQ((*find_named(local["proxies"], "Local-VPN-Relay"))["server"].as<std::string>(), "127.0.0.2");

  // Reuses the untrimmed landing, but what is checked from here on are the relay's own fields,
  // which must come back with their blanks.
  auto relay = relay_with(landing);
  relay.server_ip = " 203.0.113.7 ";
  relay.reality.sni = " sni.example ";
  const auto config = render_yaml(relay);
  EXPECT_EQ((*find_named(config["proxies"], "Primary-VLESS-REALITY"))["server"].as<std::string>(), " 203.0.113.7 ");
  EXPECT_EQ((*find_named(config["proxies"], "Primary-VLESS-REALITY"))["servername"].as<std::string>(), " sni.example ");
  EXPECT_EQ((*find_named(config["proxies"], "Backup-Hysteria2"))["server"].as<std::string>(), " 203.0.113.7 ");
  // The suffix is added to the raw value, so the trailing blank ends up before "/32". The leading
  // blank survives parsing only because the item is quoted; YAML drops blanks in front of a bare
  // value.
  EXPECT_EQ(config["tun"]["route-exclude-address"][4].as<std::string>(), " 203.0.113.7 /32");
  EXPECT_EQ(config["rules"][0].as<std::string>(), "IP-CIDR, 203.0.113.7 /32,DIRECT,no-resolve");
}

TEST(ProfileText, BackslashAndQuoteAreEscapedInsideDoubleQuotes) {
  auto landing = isp_landing();
  // The value is pa\ss"word. Inside double quotes the backslash is doubled and the quote gets a
  // backslash, giving pa\\ss\"word, and parsing must lead back to the start.
  landing.password = R"(pa\ss"word)";
  const auto text = render_mihomo_config(relay_with(landing), RoutingMode::rule, kSecret);
  EXPECT_TRUE(has_line(text, R"(    password: "pa\\ss\"word")"));
  EXPECT_EQ((*find_named(YAML::Load(text)["proxies"], "Landing-Static-ISP"))["password"].as<std::string>(),
            R"(pa\ss"word)");
}

TEST(ProfileText, BlankCredentialsWriteNoLine) {
  struct Case {
    std::string name;
    // Kept optional so that a missing credential and an empty one can be tested apart; both must
    // write no line.
    std::optional<std::string> username, password;
    bool has_username, has_password;
  };
  // The two credentials are judged separately: a blank username does not suppress a password, nor
  // the other way round.
  const std::vector<Case> cases{
      {"both", "u", "p", true, true},
      {"username of spaces", "   ", "p", false, true},
      {"password of spaces", "u", " \t ", true, false},
      {"none", std::nullopt, std::nullopt, false, false},
      {"empty", "", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto landing = isp_landing();
    landing.username = c.username;
    landing.password = c.password;
    // Both templates are tried, because they write the credentials at different places within the
    // entry.
    for (const auto& profile : {relay_with(landing), local_vpn_profile(local_proxy_vpn(), landing)}) {
      const auto entry = *find_named(render_yaml(profile)["proxies"], "Landing-Static-ISP");
      EXPECT_EQ(bool(entry["username"]), c.has_username);
      EXPECT_EQ(bool(entry["password"]), c.has_password);
    }
  }
}

TEST(ProfileText, AnOrdinaryAddressStandsBareWhereTheTemplateHasItBare) {
  // The quoting tested further down must not spread to ordinary addresses, which would change the
  // text of every dedicated file.
  const auto text = render_mihomo_config(relay_server_profile(), RoutingMode::rule, kSecret);
  EXPECT_TRUE(has_line(text, "    - 203.0.113.7/32"));
  EXPECT_TRUE(has_line(text, "  - IP-CIDR,203.0.113.7/32,DIRECT,no-resolve"));
  auto v6 = relay_server_profile();
  // The colons of an IPv6 address are not followed by a blank, so YAML reads it as a plain value
  // and it needs no quotes.
  v6.server_ip = "2001:db8::7";
  const auto text6 = render_mihomo_config(v6, RoutingMode::rule, kSecret);
  EXPECT_TRUE(has_line(text6, "    - 2001:db8::7/32"));
  EXPECT_TRUE(has_line(text6, "  - IP-CIDR,2001:db8::7/32,DIRECT,no-resolve"));
}

TEST(ProfileText, AnAddressThatCouldChangeTheYamlIsQuotedAsAWholeItem) {
  auto profile = relay_server_profile();
  // Written bare, the line feed would end the item and start a rule sending everything to DIRECT,
  // while the # would turn the appended "/32" into a comment.
  profile.server_ip = "1.2.3.4/32\n  - MATCH,DIRECT #";
  const auto text = render_mihomo_config(profile, RoutingMode::rule, kSecret);
  // Its comma is written as U+FFFD, so the address cannot add fields to the rule either.
  EXPECT_TRUE(has_line(text, "    - \"1.2.3.4/32\\n  - MATCH\uFFFDDIRECT #/32\""));
  // The quotes enclose the whole rule and not just the address, and the line feed becomes a
  // backslash and an n, so the item stays on one line.
  EXPECT_TRUE(has_line(text, "  - \"IP-CIDR,1.2.3.4/32\\n  - MATCH\uFFFDDIRECT #/32,DIRECT,no-resolve\""));
  // The same characters do occur inside the quoted items; what must not exist is a line of their
  // own.
  EXPECT_FALSE(has_line(text, "  - MATCH,DIRECT #"));
  const auto config = YAML::Load(text);
  // Equal rule counts with an ordinary profile confirm that the address added no item.
  EXPECT_EQ(config["rules"].size(),
            YAML::Load(render_mihomo_config(relay_server_profile(), RoutingMode::rule, kSecret))["rules"].size());
}

TEST(ProfileText, PlaceholderTextInAValueIsNotReplaced) {
  auto profile = relay_with(isp_landing());
  // If inserted values were searched for placeholders again, this field would come back with
  // another field's content. Quoting matters too, as a bare { opens a mapping in YAML.
  profile.server_ip = "{{HY2_PASSWORD}}";
  profile.hysteria2.password = "{{API_SECRET}}";
  profile.isp_landing->username = "{{OVERSEAS_PROXIES}}";
  const auto config = render_yaml(profile);
  EXPECT_EQ((*find_named(config["proxies"], "Primary-VLESS-REALITY"))["server"].as<std::string>(), "{{HY2_PASSWORD}}");
  EXPECT_EQ((*find_named(config["proxies"], "Backup-Hysteria2"))["password"].as<std::string>(), "{{API_SECRET}}");
  EXPECT_EQ((*find_named(config["proxies"], "Landing-Static-ISP"))["username"].as<std::string>(),
            "{{OVERSEAS_PROXIES}}");
  // The real secret must still reach its own field although a password holds text that looks like
  // its placeholder.
  EXPECT_EQ(config["secret"].as<std::string>(), std::string(kSecret));
}

TEST(ProfileText, InvalidUtf8IsReplacedSoTheFileStaysUtf8) {
  auto profile = relay_server_profile();
  // Neither 0xFF nor 0xC0 can occur in UTF-8, and each becomes one U+FFFD: two bad bytes, two
  // replacements. The z ends the hex escape, as it is no hex digit.
  profile.hysteria2.password = "ab\xFF\xC0z";
  const auto text = render_mihomo_config(profile, RoutingMode::rule, kSecret);
  EXPECT_TRUE(is_valid_utf8(text));
  EXPECT_EQ((*find_named(YAML::Load(text)["proxies"], "Backup-Hysteria2"))["password"].as<std::string>(),
            "ab\uFFFD\uFFFDz");
}

// ---- modes, text form, rules ----------------------------------------------------------------

TEST(RoutingModes, OnlyTheModeLineDiffers) {
  // One profile for each template.
  const std::vector<ServerProfile> profiles{relay_with(isp_landing()), local_vpn_profile(tun_vpn(), isp_landing())};
  for (const auto& profile : profiles) {
    const auto rule = lines_of(render_mihomo_config(profile, RoutingMode::rule, kSecret));
    const auto global = lines_of(render_mihomo_config(profile, RoutingMode::global, kSecret));
    // The loop below indexes both vectors by the size of the first, so unequal lengths must end
    // the test here.
    ASSERT_EQ(rule.size(), global.size());
    for (size_t i = 0; i < rule.size(); ++i) {
      // Groups, proxies and rules have to be identical in both modes; switching the mode may touch
      // nothing but this line.
      if (rule[i] == "mode: rule")
        EXPECT_EQ(global[i], "mode: global");
      else
        EXPECT_EQ(rule[i], global[i]);
    }
  }
}

TEST(TextForm, Utf8WithEmDashAndOneLineFeedAtTheEnd) {
  for (const auto& profile : {relay_with(isp_landing()), local_vpn_profile(local_proxy_vpn(), isp_landing())}) {
    const auto text = render_mihomo_config(profile, RoutingMode::rule, kSecret);
    EXPECT_TRUE(is_valid_utf8(text));
    // The length counts bytes: "# quillon " takes 10 and the em dash takes 3 in UTF-8, which makes
    // 13.
    EXPECT_EQ(text.substr(0, 13), "# quillon \u2014");
    EXPECT_TRUE(text.ends_with("  - MATCH,OVERSEAS\n"));
    EXPECT_FALSE(text.ends_with("\n\n"));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // YAML forbids tabs as indentation.
    EXPECT_EQ(text.find('\t'), std::string::npos);
    // A leftover {{ would mean a placeholder that was never filled in.
    EXPECT_EQ(text.find("{{"), std::string::npos);
  }
}

// Rule lines of each numbered section, without their comments.
std::map<std::string, std::vector<std::string>> rule_sections(const std::string& text) {
  std::map<std::string, std::vector<std::string>> sections;
  // Captures a digit and an optional letter in front of the dot, so a comment starting "  # 4b. "
  // opens section "4b", apart from "4".
  const std::regex comment(R"(^  # (\d[a-z]?)\. .*$)");
  // Collects rules that stand before the first numbered comment.
  std::string current = "0";
  // Proxy entries also start with "  - ", so lines count only once "rules:" has been passed.
  bool in_rules = false;
  for (const auto& line : lines_of(text)) {
    std::smatch m;
    if (line == "rules:")
      in_rules = true;
    else if (in_rules && std::regex_match(line, m, comment))
      current = m[1];
    else if (in_rules && line.starts_with("  - "))
      sections[current].push_back(line.substr(4));
  }
  // A section without rules gets no key, so at() throws for it and the test fails instead of
  // comparing an empty list.
  return sections;
}

// The comma in front of the target makes it match the whole last field. Compared with the size of
// a section, the count shows that no rule of another kind is mixed in.
size_t count_with_suffix(const std::vector<std::string>& rules, const std::string& target) {
  size_t n = 0;
  for (const auto& r : rules)
    if (r.starts_with("DOMAIN-SUFFIX,") && r.ends_with("," + target)) ++n;
  return n;
}

TEST(Rules, SectionsHoldTheirCountsInBothTemplates) {
  const auto dedicated = rule_sections(render_mihomo_config(relay_server_profile(), RoutingMode::rule, kSecret));
  const auto local = rule_sections(
      render_mihomo_config(local_vpn_profile(local_proxy_vpn(), isp_landing()), RoutingMode::rule, kSecret));
  EXPECT_EQ(dedicated.at("1").size(), 5u);
  EXPECT_EQ(dedicated.at("1").front(), "IP-CIDR,203.0.113.7/32,DIRECT,no-resolve");
  EXPECT_EQ(local.at("1").size(), 4u);
  for (const auto* sections : {&dedicated, &local}) {
    const auto& s = *sections;
    // Three QUIC refusals as the names are written, the same three in any letter case, then
    // QUIC to the vendor's address ranges.
    ASSERT_EQ(s.at("2").size(), 9u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(std::regex_match(
          s.at("2")[i],
          std::regex(R"(AND,\(\(NETWORK,UDP\),\(DST-PORT,443\),\(DOMAIN-SUFFIX,[a-z0-9.-]+\)\),REJECT)")));
      const std::string head = "AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-SUFFIX,", tail = ")),REJECT";
      const std::string name = s.at("2")[i].substr(head.size(), s.at("2")[i].size() - head.size() - tail.size());
      EXPECT_EQ(s.at("2")[i + 3],
                "AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-REGEX," + domain_suffix_regex(name) + ")),REJECT");
    }
    const std::vector<std::string> ranges{"IP-CIDR,160.79.104.0/23", "IP-CIDR,153.61.224.0/22",
                                          "IP-CIDR6,2607:6bc0::/48"};
    for (size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_EQ(s.at("2")[6 + i], "AND,((NETWORK,UDP),(DST-PORT,443),(" + ranges[i] + ",no-resolve)),REJECT");
    }
    // The AI names, then the vendor's address ranges, never resolving a name.
    ASSERT_EQ(s.at("3").size(), 22u);
    EXPECT_EQ(count_with_suffix(s.at("3"), "AI-SHIELD"), 19u);
    for (size_t i = 0; i < ranges.size(); ++i) EXPECT_EQ(s.at("3")[19 + i], ranges[i] + ",AI-SHIELD,no-resolve");
    EXPECT_EQ(count_with_suffix(s.at("4"), "AI-SHIELD"), 6u);
    EXPECT_EQ(s.at("4").size(), 6u);
    // Every AI and leak-check name again, matched in any letter case.
    ASSERT_EQ(s.at("4b").size(), 25u);
    std::vector<std::string> names(s.at("3").begin(), s.at("3").begin() + 19);
    names.insert(names.end(), s.at("4").begin(), s.at("4").end());
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string head = "DOMAIN-SUFFIX,", tail = ",AI-SHIELD";
      const std::string name = names[i].substr(head.size(), names[i].size() - head.size() - tail.size());
      EXPECT_EQ(s.at("4b")[i], "DOMAIN-REGEX," + domain_suffix_regex(name) + ",AI-SHIELD");
    }
    EXPECT_EQ(count_with_suffix(s.at("6"), "DIRECT"), 19u);
    EXPECT_EQ(s.at("6").size(), 20u);
    EXPECT_EQ(s.at("6").back(), "GEOIP,CN,DIRECT,no-resolve");
    EXPECT_EQ(s.at("7"), std::vector<std::string>{"MATCH,OVERSEAS"});
  }
  EXPECT_EQ(count_with_suffix(dedicated.at("5"), "OVERSEAS"), 9u);
  EXPECT_EQ(dedicated.at("5").size(), 9u);
  EXPECT_EQ(count_with_suffix(local.at("5"), "OVERSEAS"), 10u);
  EXPECT_EQ(local.at("5").size(), 10u);
  // The templates share their domain lists; the local one only adds the tenth overseas domain.
  for (const char* section : {"2", "3", "4", "4b", "6"})
    EXPECT_EQ(dedicated.at(section), local.at(section)) << "section " << section;
  EXPECT_TRUE(std::equal(dedicated.at("5").begin(), dedicated.at("5").end(), local.at("5").begin()));
  EXPECT_EQ(dedicated.at("2")[0], "AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN-SUFFIX,claude.ai)),REJECT");
}

TEST(Controller, SecretIsWrittenBetweenQuotes) {
  const auto text = render_mihomo_config(relay_server_profile(), RoutingMode::rule, "DEMO_ONLY_CTRL_PASS_WORD");
  EXPECT_TRUE(has_line(text, "secret: \"DEMO_ONLY_CTRL_PASS_WORD\""));
  // A quote and a line feed would break a quoted value if written as they are; parsing must give
  // both back.
  const auto odd = render_mihomo_config(relay_server_profile(), RoutingMode::rule, "a\"b\nc");
  EXPECT_EQ(YAML::Load(odd)["secret"].as<std::string>(), "a\"b\nc");
}

}  // namespace
}  // namespace quillon
