// Ten thousand random hostile profiles (quotes, backslashes, line breaks, placeholder names,
// control characters, long texts, in every text field) through the configuration renderer and the
// preview bundle. Each is compared with the render of its benign twin: the same profile with each
// text replaced by a plain marker. config.yaml must parse to the twin's tree exactly, each marker
// standing for the hostile text (so no key, proxy, group or rule is added, dropped or moved); the
// PowerShell script must be the twin's script with each marker's string literal holding the
// hostile text whole (so no statement is added); the pf anchor must be the twin's anchor (so no
// rule line is added); the provisioner is the same fixed text for every profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <cstdlib>
#include <iostream>
#include <random>

#include "base/text.h"
#include "shield/dry_run_bundle.h"
#include "shield/mihomo_config.h"
#include "shield/script_text.h"
#include "shield/templates/provisioner_script.h"
#include "tests/shield/hostile_text.h"
#include "tests/shield/yaml_helpers.h"

namespace quillon {
namespace {

using tests::random_hostile_text;

constexpr int kProfiles = 10000;

// A hostile profile and its benign twin; each marker of the twin stands for the text the hostile
// render must hold in its place.
struct Twins {
  ServerProfile hostile;
  ServerProfile benign;
  std::string hostile_secret;
  std::string benign_secret;
  std::vector<std::pair<std::string, std::string>> markers;  // marker → text written for it
};

class TwinMaker {
 public:
  explicit TwinMaker(std::mt19937& rng) : rng_(rng) {}

  // Sets both fields. A blank text stays as it is in the twin: blankness decides whether a line is
  // written at all, so the twin must take the same branch. `trimmed`: the render trims the text.
  void text(std::string& hostile, std::string& benign, bool trimmed) {
    hostile = random_hostile_text(rng_, true);
    benign = marked(hostile, trimmed ? trim(hostile) : hostile, "");
  }
  void optional_text(std::optional<std::string>& hostile, std::optional<std::string>& benign, bool trimmed) {
    if (rng_() % 5 == 0) return;
    hostile.emplace();
    benign.emplace();
    text(*hostile, *benign, trimmed);
  }
  // The relay address: sometimes a plain address (written bare into the scripts), mostly not. The
  // twin's marker is of the same kind, so the scripts take the same form.
  void relay_address(std::string& hostile, std::string& benign) {
    static const std::vector<std::string> plain{"203.0.113.9", "2001:db8::17", "vps.example.com", "10.1.2.3"};
    hostile = rng_() % 4 == 0 ? plain[rng_() % plain.size()] : random_hostile_text(rng_, true);
    benign = marked(hostile, hostile, is_plain_address_or_host(hostile) ? ".example" : "");
  }
  std::vector<std::pair<std::string, std::string>> take_markers() { return std::move(markers_); }

 private:
  std::string marked(const std::string& hostile, const std::string& written, const std::string& suffix) {
    if (is_blank(hostile)) return hostile;
    std::string marker = "qqmark" + std::to_string(++count_) + "qq" + suffix;
    markers_.emplace_back(marker, written);
    return marker;
  }

  std::mt19937& rng_;
  int count_ = 0;
  std::vector<std::pair<std::string, std::string>> markers_;
};

std::uint16_t random_port(std::mt19937& rng) { return rng() % 8 == 0 ? 0 : static_cast<std::uint16_t>(rng()); }

Twins random_twins(std::mt19937& rng) {
  Twins t;
  TwinMaker make(rng);
  ServerProfile& h = t.hostile;
  ServerProfile& b = t.benign;
  h.relay_mode = rng() % 2 ? RelayMode::dedicated_vps : RelayMode::local_vpn;
  h.routing_mode = rng() % 2 ? RoutingMode::rule : RoutingMode::global;
  h.reality.port = random_port(rng);
  h.hysteria2.port = random_port(rng);
  if (rng() % 4 != 0) {
    h.local_vpn.emplace();
    h.local_vpn->kind = rng() % 3 == 0 ? LocalVpnKind::tun_passthrough : LocalVpnKind::local_proxy;
    h.local_vpn->protocol = rng() % 2 ? ProxyProtocol::socks5 : ProxyProtocol::http;
    h.local_vpn->port = random_port(rng);
  }
  if (rng() % 5 != 0) {
    h.isp_landing.emplace();
    h.isp_landing->enabled = rng() % 6 != 0;
    h.isp_landing->protocol = rng() % 2 ? ProxyProtocol::socks5 : ProxyProtocol::http;
    h.isp_landing->explicit_protocol = rng() % 2;
    h.isp_landing->port = random_port(rng);
    h.isp_landing->scope = rng() % 2 ? IspScope::ai_only : IspScope::all_overseas;
  }
  b = h;  // the same shape: modes, kinds, ports, presence

  make.text(h.label, b.label, false);
  make.relay_address(h.server_ip, b.server_ip);
  make.text(h.provisioned_at, b.provisioned_at, false);
  make.text(h.reality.uuid, b.reality.uuid, false);
  make.text(h.reality.public_key, b.reality.public_key, false);
  make.text(h.reality.short_id, b.reality.short_id, false);
  make.text(h.reality.sni, b.reality.sni, false);
  make.text(h.reality.flow, b.reality.flow, false);
  make.text(h.hysteria2.password, b.hysteria2.password, false);
  make.text(h.hysteria2.sni, b.hysteria2.sni, false);
  make.text(h.hysteria2.sha256_pin, b.hysteria2.sha256_pin, false);
  make.optional_text(h.xray_version, b.xray_version, false);
  make.optional_text(h.hysteria_version, b.hysteria_version, false);
  if (h.local_vpn) {
    make.text(h.local_vpn->host, b.local_vpn->host, true);
    make.optional_text(h.local_vpn->process_name, b.local_vpn->process_name, false);
    make.optional_text(h.local_vpn->label, b.local_vpn->label, false);
  }
  if (h.isp_landing) {
    make.text(h.isp_landing->server, b.isp_landing->server, true);
    make.optional_text(h.isp_landing->username, b.isp_landing->username, true);
    make.optional_text(h.isp_landing->password, b.isp_landing->password, true);
  }
  make.text(t.hostile_secret, t.benign_secret, false);
  t.markers = make.take_markers();
  return t;
}

// The twin's text with each marker replaced by the hostile text it stands for. Where the address
// stands bare inside a rule ("<address>/32"), its commas are written as U+FFFD.
std::string unmarked(std::string text, const Twins& twins) {
  for (const auto& [marker, written] : twins.markers) {
    for (size_t at = text.find(marker); at != std::string::npos;) {
      const bool in_rule = text.compare(at + marker.size(), 3, "/32") == 0;
      const std::string value = in_rule ? tests::without_commas(written) : written;
      text.replace(at, marker.size(), value);
      at = text.find(marker, at + value.size());
    }
  }
  return text;
}

bool reads_as_non_text(const YAML::Node& plain) {
  bool flag = false;
  long long number = 0;
  double real = 0;
  return YAML::convert<bool>::decode(plain, flag) || YAML::convert<long long>::decode(plain, number) ||
         YAML::convert<double>::decode(plain, real);
}

// The hostile tree is the twin's tree node for node: the same kinds, the same keys in the same
// order, the same lengths, and each scalar the twin's with its markers replaced.
void expect_same_tree(const YAML::Node& hostile, const YAML::Node& benign, const Twins& twins, const std::string& at) {
  ASSERT_EQ(hostile.Type(), benign.Type()) << at;
  if (benign.IsScalar()) {
    EXPECT_EQ(hostile.Scalar(), unmarked(benign.Scalar(), twins)) << at;
    // A profile text written without quotes must still read as text, as its marker does.
    if (hostile.Tag() == "?" && hostile.Scalar() != benign.Scalar()) {
      EXPECT_EQ(reads_as_non_text(hostile), reads_as_non_text(benign)) << at;
    }
    return;
  }
  ASSERT_EQ(hostile.size(), benign.size()) << at;
  if (benign.IsSequence()) {
    for (size_t i = 0; i < benign.size(); ++i)
      expect_same_tree(hostile[i], benign[i], twins, at + "[" + std::to_string(i) + "]");
    return;
  }
  if (!benign.IsMap()) return;
  auto h = hostile.begin();
  for (auto b = benign.begin(); b != benign.end(); ++b, ++h) {
    ASSERT_EQ(h->first.Scalar(), unmarked(b->first.Scalar(), twins)) << at;
    expect_same_tree(h->second, b->second, twins, at + "." + b->first.Scalar());
  }
}

// PowerShell's single-quote characters: the ASCII one and the four typographic ones.
size_t single_quote_length(std::string_view text, size_t i) {
  if (i < text.size() && text[i] == '\'') return 1;
  if (i + 2 < text.size() && text.compare(i, 2, "\xE2\x80") == 0) {
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if (third >= 0x98 && third <= 0x9B) return 3;
  }
  return 0;
}

// Reads the single-quoted string literal that starts at `at` as PowerShell's tokenizer does (a
// quote followed by a quote is one quote of the text; any other quote ends it). Answers its text
// and moves `at` past it; none when no literal starts there or it never ends.
std::optional<std::string> powershell_literal(std::string_view script, size_t& at) {
  size_t open = single_quote_length(script, at);
  if (!open) return std::nullopt;
  std::string value;
  for (size_t i = at + open; i < script.size();) {
    if (const size_t quote = single_quote_length(script, i)) {
      const size_t next = single_quote_length(script, i + quote);
      if (!next) {
        at = i + quote;
        return value;
      }
      value.append(script.substr(i + quote, next));
      i += quote + next;
      continue;
    }
    value += script[i++];
  }
  return std::nullopt;
}

bool has_line_break(std::string_view text) {
  for (std::string_view brk : {"\n", "\r", "\u0085", "\u2028", "\u2029"})
    if (text.find(brk) != std::string_view::npos) return true;
  return false;
}

// The hostile script is the twin's with each '<marker>' string literal holding the hostile
// address whole; in the comment that lists the variables, the address stays on its line.
void expect_same_powershell(const std::string& hostile, const std::string& benign, const Twins& twins) {
  const std::string& address = twins.hostile.server_ip;
  if (is_blank(address) || twins.benign.server_ip.ends_with(".example")) {
    EXPECT_EQ(hostile, unmarked(benign, twins));
    return;
  }
  const std::string literal = "'" + twins.benign.server_ip + "'";
  size_t at_h = 0, at_b = 0;
  for (size_t found = benign.find(literal); found != std::string::npos; found = benign.find(literal, at_b)) {
    const std::string_view fixed = std::string_view(benign).substr(at_b, found - at_b);
    ASSERT_EQ(std::string_view(hostile).substr(at_h, fixed.size()), fixed) << "before offset " << found;
    at_h += fixed.size();
    at_b = found + literal.size();
    const size_t line_start = benign.rfind('\n', found) + 1;
    if (benign.compare(line_start, 1, "#") == 0) {
      const size_t b_end = benign.find('\n', at_b);
      const std::string rest = benign.substr(at_b, b_end - at_b);
      const size_t h_end = hostile.find('\n', at_h);
      ASSERT_NE(h_end, std::string::npos);
      const std::string_view shown = std::string_view(hostile).substr(at_h, h_end - at_h);
      ASSERT_TRUE(shown.ends_with(rest)) << shown;
      EXPECT_FALSE(has_line_break(shown)) << "the comment breaks its line: " << shown;
      at_h = h_end - rest.size();
      continue;
    }
    const auto value = powershell_literal(hostile, at_h);
    ASSERT_TRUE(value) << "no whole string literal at offset " << at_h;
    EXPECT_EQ(*value, address);
  }
  EXPECT_EQ(hostile.substr(at_h), benign.substr(at_b));
}

// pf pastes a macro's text into each rule that names it, so the relay address macro may hold one
// address or host name (or nothing, which pfctl refuses); every other line is the twin's.
void expect_same_pf_anchor(const std::string& hostile, const std::string& benign) {
  const auto hostile_lines = split(hostile, "\n");
  const auto benign_lines = split(benign, "\n");
  ASSERT_EQ(hostile_lines.size(), benign_lines.size()) << hostile;
  const std::string macro = "server_ip = \"";
  for (size_t i = 0; i < benign_lines.size(); ++i) {
    if (!benign_lines[i].starts_with(macro)) {
      EXPECT_EQ(hostile_lines[i], benign_lines[i]);
      continue;
    }
    const std::string& line = hostile_lines[i];
    ASSERT_TRUE(line.starts_with(macro) && line.ends_with("\"") && line.size() > macro.size()) << line;
    const std::string value = line.substr(macro.size(), line.size() - macro.size() - 1);
    EXPECT_TRUE(std::all_of(value.begin(), value.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-';
    })) << line;
  }
}

void expect_same_bundle(const Twins& twins) {
  const RoutingMode mode = twins.hostile.routing_mode;
  const auto hostile = preview_dry_run_bundle(twins.hostile, mode);
  const auto benign = preview_dry_run_bundle(twins.benign, mode);
  expect_same_tree(YAML::Load(hostile.mihomo_config), YAML::Load(benign.mihomo_config), twins, "preview");
  if (twins.hostile.relay_mode == RelayMode::dedicated_vps) {
    expect_same_powershell(hostile.windows_firewall_script, benign.windows_firewall_script, twins);
    expect_same_pf_anchor(hostile.macos_pf_anchor, benign.macos_pf_anchor);
    EXPECT_EQ(hostile.server_install_script, templates::kProvisionerScript);
  } else {
    EXPECT_EQ(hostile.windows_firewall_script, benign.windows_firewall_script);
    EXPECT_EQ(hostile.macos_pf_anchor, benign.macos_pf_anchor);
    EXPECT_EQ(hostile.server_install_script, benign.server_install_script);
  }
}

// QUILLON_HOSTILE_SEED=N runs other profiles than the fixed seed's.
std::uint32_t seed() {
  const char* chosen = std::getenv("QUILLON_HOSTILE_SEED");
  return chosen && *chosen ? static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10)) : 20261214u;
}

TEST(HostileProfiles, RenderLikeTheirBenignTwins) {
  const std::uint32_t seed = quillon::seed();
  std::mt19937 rng(seed);
  std::cout << "hostile profiles: seed " << seed << ", " << kProfiles << " profiles\n";
  for (int round = 0; round < kProfiles; ++round) {
    const Twins twins = random_twins(rng);
    const auto text = render_mihomo_config(twins.hostile, twins.hostile.routing_mode, twins.hostile_secret);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", profile " << round << "\n"
                                      << to_compact_json(Json(twins.hostile)));
    YAML::Node hostile;
    ASSERT_NO_THROW(hostile = YAML::Load(text)) << text;
    const auto benign = YAML::Load(render_mihomo_config(twins.benign, twins.hostile.routing_mode, twins.benign_secret));
    expect_same_tree(hostile, benign, twins, "config");
    expect_same_bundle(twins);
    if (::testing::Test::HasFailure()) break;
  }
}

// The proxy core reads a rule as comma-separated fields, so a relay address with commas in the
// dedicated relay's first rule adds fields of its own: "0.0.0.0/0,DIRECT,no-resolve," sends every
// IPv4 destination direct. The renderer must keep the whole address inside the one field.
TEST(HostileProfiles, RelayAddressStaysOneFieldOfItsRule) {
  for (const std::string address : {"0.0.0.0/0,DIRECT,no-resolve,", "203.0.113.7,DIRECT", "a,b,c,d,e"}) {
    ServerProfile profile;
    profile.relay_mode = RelayMode::dedicated_vps;
    profile.server_ip = address;
    const auto config = YAML::Load(render_mihomo_config(profile, RoutingMode::rule, "secret"));
    const auto first_rule = config["rules"][0].as<std::string>();
    EXPECT_EQ(split(first_rule, ",").size(), 4u) << first_rule;
  }
}

}  // namespace
}  // namespace quillon
