// Outside text written into the proxy core's YAML (shield/yaml_text.h, shield/template_fill.h,
// shield/mihomo_config.h), read back with an independent parser (yaml-cpp). The text is the
// input as it is, and the fields of a profile built from the input.
//   - An escaped text between double quotes parses back to the text (invalid UTF-8 replaced by
//     U+FFFD), as a mapping value and as a list item.
//   - A text slot of a template, standing bare or between quotes in a list item or a mapping
//     value, never changes the document's structure and reads back as the text.
//   - A whole configuration rendered from a profile with these texts parses, and its fields read
//     back exactly.
#include <yaml-cpp/yaml.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <string>

#include "base/text.h"
#include "fuzz/fuzz_expect.h"
#include "tests/shield/hostile_text.h"
#include "shield/mihomo_config.h"
#include "shield/template_fill.h"
#include "shield/yaml_text.h"

namespace {

using namespace quillon;

std::optional<YAML::Node> load(const std::string& document) {
  try {
    return YAML::Load(document);
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

// The scalar at the node as text; none when the node is not a scalar.
std::optional<std::string> scalar(const YAML::Node& node) {
  if (!node.IsScalar()) return std::nullopt;
  return node.Scalar();
}

void check_quoted(std::string_view text) {
  const std::string expected = utf8_lossy(text);
  const std::string escaped = yaml_escape(text);
  FUZZ_EXPECT(is_valid_utf8(escaped));
  const auto document = load("key: " + yaml_quoted(text) + "\nlist:\n  - " + yaml_quoted(text) + "\n  - end\n");
  FUZZ_EXPECT(document.has_value());
  FUZZ_EXPECT(document->IsMap() && document->size() == 2);
  FUZZ_EXPECT(scalar((*document)["key"]) == expected);
  FUZZ_EXPECT((*document)["list"].IsSequence() && (*document)["list"].size() == 2);
  FUZZ_EXPECT(scalar((*document)["list"][0]) == expected);
}

constexpr std::string_view kSlotTemplate =
    "bare-value: {{A}}\n"
    "quoted-value: \"{{A}}\"\n"
    "items:\n"
    "  - {{A}}/32\n"
    "  - IP-CIDR,{{A}}/32,DIRECT,no-resolve\n"
    "  - \"{{A}}\"\n"
    "  - {{A}}\n"
    "last: {{B}}\n";

void check_template_slot(std::string_view text) {
  const std::array<TemplateSlot, 2> slots{{{"A", std::string(text), SlotKind::text}, {"B", "1", SlotKind::verbatim}}};
  const std::string filled = fill_yaml_template(kSlotTemplate, slots);
  const auto document = load(filled);
  FUZZ_EXPECT(document.has_value());
  FUZZ_EXPECT(document->IsMap() && document->size() == 4);
  const YAML::Node& items = (*document)["items"];
  FUZZ_EXPECT(items.IsSequence() && items.size() == 4);
  FUZZ_EXPECT(scalar((*document)["last"]) == "1");
  const std::string expected = utf8_lossy(text);
  // Standing bare, the text keeps no comma (the core splits rules at commas): each is U+FFFD.
  const std::string expected_bare = tests::without_commas(expected);
  FUZZ_EXPECT(scalar((*document)["quoted-value"]) == expected);
  FUZZ_EXPECT(scalar(items[0]) == expected_bare + "/32");
  FUZZ_EXPECT(scalar(items[1]) == "IP-CIDR," + expected_bare + "/32,DIRECT,no-resolve");
  FUZZ_EXPECT(scalar(items[2]) == expected);
  // An empty text standing bare reads as nothing (null), which is still no change of structure.
  for (const YAML::Node& bare : {(*document)["bare-value"], items[3]}) {
    if (text.empty())
      FUZZ_EXPECT(bare.IsNull() || scalar(bare) == "");
    else
      FUZZ_EXPECT(scalar(bare) == expected_bare);
  }
}

ServerProfile profile_from(FuzzedDataProvider& input) {
  const auto text = [&] { return input.ConsumeRandomLengthString(24); };
  ServerProfile profile;
  profile.relay_mode = input.ConsumeBool() ? RelayMode::dedicated_vps : RelayMode::local_vpn;
  profile.label = text();
  profile.server_ip = text();
  profile.provisioned_at = "2025-01-02T03:04:05+00:00";
  profile.reality = {8443, text(), text(), text(), text(), "xtls-rprx-vision"};
  profile.hysteria2 = {51820, text(), text(), text()};
  IspLandingConfig landing;
  landing.enabled = true;
  landing.protocol = input.ConsumeBool() ? ProxyProtocol::socks5 : ProxyProtocol::http;
  landing.server = text() + "x";
  landing.port = input.ConsumeIntegralInRange<std::uint16_t>(1, 65535);
  landing.username = text();
  landing.password = text();
  profile.isp_landing = landing;
  if (profile.relay_mode == RelayMode::local_vpn) {
    LocalVpnConfig vpn;
    vpn.protocol = input.ConsumeBool() ? ProxyProtocol::socks5 : ProxyProtocol::http;
    vpn.host = text();
    vpn.port = input.ConsumeIntegral<std::uint16_t>();
    profile.local_vpn = vpn;
  }
  return profile;
}

std::optional<YAML::Node> proxy_named(const YAML::Node& config, const std::string& name) {
  for (const auto& proxy : config["proxies"])
    if (scalar(proxy["name"]) == name) return proxy;
  return std::nullopt;
}

// What a text field reads back as: trimmed where the renderer trims, UTF-8 repaired.
std::string read_back(std::string_view text, bool trimmed) { return utf8_lossy(trimmed ? trim(text) : text); }

// A credential line is written only for a non-blank value.
void check_credential(const YAML::Node& entry, const char* key, const std::optional<std::string>& value) {
  if (is_blank(*value))
    FUZZ_EXPECT(!entry[key]);
  else
    FUZZ_EXPECT(scalar(entry[key]) == read_back(*value, true));
}

void check_rendered(FuzzedDataProvider& input) {
  const ServerProfile profile = profile_from(input);
  const std::string secret = input.ConsumeRandomLengthString(24);
  const RoutingMode mode = input.ConsumeBool() ? RoutingMode::rule : RoutingMode::global;
  const auto config = load(render_mihomo_config(profile, mode, secret));
  FUZZ_EXPECT(config.has_value() && config->IsMap());
  FUZZ_EXPECT(scalar((*config)["secret"]) == read_back(secret, false));
  FUZZ_EXPECT(scalar((*config)["mode"]) == std::string(to_text(mode)));
  FUZZ_EXPECT((*config)["proxies"].IsSequence() && (*config)["rules"].IsSequence());

  const auto landing = proxy_named(*config, "Landing-Static-ISP");
  FUZZ_EXPECT(landing.has_value());
  FUZZ_EXPECT(scalar((*landing)["server"]) == read_back(profile.isp_landing->server, true));
  FUZZ_EXPECT(scalar((*landing)["port"]) == std::to_string(profile.isp_landing->port));
  check_credential(*landing, "username", profile.isp_landing->username);
  check_credential(*landing, "password", profile.isp_landing->password);

  if (profile.relay_mode == RelayMode::local_vpn) {
    const auto relay = proxy_named(*config, "Local-VPN-Relay");
    FUZZ_EXPECT(relay.has_value());
    FUZZ_EXPECT(scalar((*relay)["server"]) == read_back(profile.local_vpn->host, true));
    return;
  }
  const std::string server = read_back(profile.server_ip, false);
  // Inside the rule the address stands bare, so its commas are U+FFFD there.
  FUZZ_EXPECT(scalar((*config)["rules"][0]) == "IP-CIDR," + tests::without_commas(server) + "/32,DIRECT,no-resolve");
  const auto vless = proxy_named(*config, "Primary-VLESS-REALITY");
  const auto hy2 = proxy_named(*config, "Backup-Hysteria2");
  FUZZ_EXPECT(vless.has_value() && hy2.has_value());
  FUZZ_EXPECT(scalar((*vless)["server"]) == server && scalar((*hy2)["server"]) == server);
  FUZZ_EXPECT(scalar((*vless)["uuid"]) == read_back(profile.reality.uuid, false));
  FUZZ_EXPECT(scalar((*vless)["reality-opts"]["short-id"]) == read_back(profile.reality.short_id, false));
  FUZZ_EXPECT(scalar((*hy2)["password"]) == read_back(profile.hysteria2.password, false));
  FUZZ_EXPECT(scalar((*hy2)["fingerprint"]) == read_back(profile.hysteria2.sha256_pin, false));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  check_quoted(text);
  check_template_slot(text);
  FuzzedDataProvider input(data, size);
  check_rendered(input);
  return 0;
}
