/*
 * Builds the core's YAML text by choosing one of two templates from the profile's relay mode and
 * filling its slots. Each renderer first works out its proxy entries and member lists, then
 * fill_with_shared_rules adds the rule slots common to both. Entries are collected as lines with
 * their indentation written out here, so that indentation has to fit the place of the slot in the
 * template.
 */
#include "shield/mihomo_config.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "base/text.h"
#include "shield/any_case_rules.h"
#include "shield/template_fill.h"
#include "shield/templates/dedicated_relay_template.h"
#include "shield/templates/local_vpn_template.h"
#include "shield/templates/shared_rules.h"
#include "shield/yaml_text.h"

namespace quillon {
namespace {

// An entry is defined under its name and referred to by the same text in member lists and
// dialer-proxy lines, so a name has to stay identical wherever it is spelled out.
constexpr std::string_view kLanding = "Landing-Static-ISP";
constexpr std::string_view kLocalRelay = "Local-VPN-Relay";
// No entry with this name or the next is built here; the dedicated template has to define both for
// the references to resolve.
constexpr std::string_view kAutoSameVps = "Auto-Same-VPS";
constexpr std::string_view kVpsRelay = "VPS-RELAY";
// The core's built-in policy for sending traffic out without a proxy, so it needs no entry.
constexpr std::string_view kDirect = "DIRECT";

// The relay entry used when the profile names no local VPN.
constexpr std::string_view kDefaultRelayHost = "127.0.0.1";
constexpr std::uint16_t kDefaultRelayPort = 7892;

// The names go between quotes without escaping, which suits the fixed names passed here but not
// text from a profile.
std::string member_list(std::initializer_list<std::string_view> names) {
  std::vector<std::string> lines;
  for (const auto name : names) lines.push_back("      - \"" + std::string(name) + "\"");
  return join(lines, "\n");
}

// Used for values that come from the user's profile, which can contain characters YAML would read
// as syntax; hence the quoting.
std::string text_line(std::string_view key, std::string_view value) {
  return "    " + std::string(key) + ": " + yaml_quoted(value);
}

std::string port_line(std::uint16_t port) { return "    port: " + std::to_string(port); }

// name, type, server, port and (socks5 only) udp: the opening lines of a proxy entry.
void append_endpoint(std::vector<std::string>& lines, std::string_view name, ProxyProtocol protocol,
                     std::string_view server, std::uint16_t port) {
  lines.push_back("  - name: \"" + std::string(name) + "\"");
  lines.push_back("    type: " + std::string(to_text(protocol)));
  lines.push_back(text_line("server", trim(server)));
  lines.push_back(port_line(port));
  // SOCKS5 can relay UDP, and the core does so through an entry only when this flag is set.
  if (protocol == ProxyProtocol::socks5) lines.push_back("    udp: true");
}

// Each field is decided on its own: an absent or blank one leaves no line, so a landing without a
// login gives an entry without credentials.
void append_credentials(std::vector<std::string>& lines, const IspLandingConfig& landing) {
  if (landing.username && !is_blank(*landing.username)) lines.push_back(text_line("username", trim(*landing.username)));
  if (landing.password && !is_blank(*landing.password)) lines.push_back(text_line("password", trim(*landing.password)));
}

// The landing entry chained through the relay server; every line ends with a line feed.
std::string chained_landing_block(const IspLandingConfig& landing) {
  // The empty first element becomes a leading line feed once joined, which sets the entry apart
  // from the text before the slot.
  std::vector<std::string> lines{"", "  # Dedicated Static ISP Landing Proxy chained through user's relay VPS"};
  append_endpoint(lines, kLanding, landing.protocol, landing.server, landing.port);
  // The core reaches the landing server through the named group instead of dialling it directly
  // from this machine.
  lines.push_back("    dialer-proxy: \"" + std::string(kAutoSameVps) + "\"");
  append_credentials(lines, landing);
  return join(lines, "\n") + "\n";
}

// A profile without a local VPN does not count as pass-through, so it gets the default relay
// entry.
bool is_tun_passthrough(const ServerProfile& profile) {
  return profile.local_vpn && profile.local_vpn->kind == LocalVpnKind::tun_passthrough;
}

// The landing entry (when usable) and the local VPN relay entry (unless TUN pass-through).
std::string local_proxies_block(const ServerProfile& profile, const std::optional<IspLandingConfig>& landing) {
  const bool tun = is_tun_passthrough(profile);
  std::vector<std::string> lines;
  if (landing) {
    lines.push_back("  # Dedicated Static ISP Landing Proxy (strictly locked for Claude / AI)");
    append_endpoint(lines, kLanding, landing->protocol, landing->server, landing->port);
    append_credentials(lines, *landing);
    // With TUN pass-through no relay entry is written below, so a dialer-proxy line would name a
    // proxy that does not exist.
    if (!tun) lines.push_back("    dialer-proxy: \"" + std::string(kLocalRelay) + "\"");
  }
  if (!tun) {
    lines.push_back("");
    lines.push_back("  # User's existing local VPN acting purely as first-hop transport");
    if (profile.local_vpn)
      append_endpoint(lines, kLocalRelay, profile.local_vpn->protocol, profile.local_vpn->host,
                      profile.local_vpn->port);
    else
      append_endpoint(lines, kLocalRelay, ProxyProtocol::socks5, kDefaultRelayHost, kDefaultRelayPort);
  }
  // With TUN pass-through and no landing both parts are skipped, and the block is empty.
  return join(lines, "\n");
}

// An absent landing counts as false, so callers can ask without checking for one first.
bool all_overseas(const std::optional<IspLandingConfig>& landing) {
  return landing && landing->scope == IspScope::all_overseas;
}

// Fills a configuration's own slots and the rule lists both configurations share.
std::string fill_with_shared_rules(std::string_view tmpl, std::initializer_list<TemplateSlot> own) {
  std::vector<TemplateSlot> slots(own);
  slots.push_back({"SNIFFER", std::string(templates::kSnifferSection)});
  // The any-case rules are derived from the same list they follow, so an entry added to that list
  // gets its any-case form without a second edit.
  slots.push_back({"AI_QUIC_REJECT_RULES", std::string(templates::kAiQuicRejectRules) + "\n" +
                                               any_case_quic_rules(templates::kAiQuicRejectRules) + "\n" +
                                               std::string(templates::kAiAddressQuicRejectRules)});
  slots.push_back(
      {"AI_SHIELD_RULES", std::string(templates::kAiShieldRules) + "\n" + std::string(templates::kAiAddressRules)});
  // The any-case forms of the AI rules are placed here, after the leak check rules, and not beside
  // their originals. The core takes the first rule that matches from the top, so the order inside
  // a slot and the place of the slot both decide which rule wins.
  slots.push_back({"LEAK_CHECK_RULES", std::string(templates::kLeakCheckRules) + "\n\n" +
                                           std::string(templates::kAnyCaseComment) + "\n" +
                                           any_case_suffix_rules(std::string(templates::kAiShieldRules) + "\n" +
                                                                 std::string(templates::kLeakCheckRules))});
  slots.push_back({"DOMESTIC_DIRECT_RULES", std::string(templates::kDomesticDirectRules)});
  return fill_yaml_template(tmpl, slots);
}

std::string render_dedicated(const ServerProfile& profile, RoutingMode mode, std::string_view secret) {
  // The entry, the AI members and the overseas members all depend on this one result, so a landing
  // is either defined and listed or left out of all three.
  const auto landing = usable_isp_landing(profile);
  // A usable landing is the only member, which leaves the group no other exit to fall back on.
  // Without one, the relay group and its two nodes keep the list from being empty.
  const std::string ai_shield =
      landing ? member_list({kLanding}) : member_list({kAutoSameVps, "Primary-VLESS-REALITY", "Backup-Hysteria2"});
  // The order carries the scope, since select and fallback groups prefer their first member: an
  // all-overseas landing leads, and one with a narrower scope comes after the relay.
  const std::string overseas = !landing                ? member_list({kVpsRelay})
                               : all_overseas(landing) ? member_list({kLanding, kVpsRelay})
                                                       : member_list({kVpsRelay, kLanding});
  const auto& reality = profile.reality;
  const auto& hy2 = profile.hysteria2;
  // SlotKind::text marks raw strings from the profile and the secret. The other slots take fixed
  // words, numbers or YAML already built above, which has to go in as it stands.
  return fill_with_shared_rules(templates::kDedicatedRelayConfig,
                                {
                                    {"ROUTING_MODE", std::string(to_text(mode))},
                                    {"API_SECRET", std::string(secret), SlotKind::text},
                                    {"SERVER_IP", profile.server_ip, SlotKind::text},
                                    {"REALITY_PORT", std::to_string(reality.port)},
                                    {"REALITY_UUID", reality.uuid, SlotKind::text},
                                    {"REALITY_SNI", reality.sni, SlotKind::text},
                                    {"REALITY_PUBLIC_KEY", reality.public_key, SlotKind::text},
                                    {"REALITY_SHORT_ID", reality.short_id, SlotKind::text},
                                    {"HY2_PORT", std::to_string(hy2.port)},
                                    {"HY2_PASSWORD", hy2.password, SlotKind::text},
                                    {"HY2_SNI", hy2.sni, SlotKind::text},
                                    {"HY2_SHA256_PIN", hy2.sha256_pin, SlotKind::text},
                                    {"ISP_PROXY_BLOCK", landing ? chained_landing_block(*landing) : "\n"},
                                    {"AI_SHIELD_PROXIES", ai_shield},
                                    {"OVERSEAS_PROXIES", overseas},
                                });
}

std::string render_local(const ServerProfile& profile, RoutingMode mode, std::string_view secret) {
  const auto landing = usable_isp_landing(profile);
  // With TUN pass-through there is no relay entry to name, so traffic leaves by the machine's own
  // routes, where the VPN picks it up.
  const std::string_view first_hop = is_tun_passthrough(profile) ? kDirect : kLocalRelay;
  const std::string overseas =
      all_overseas(landing) ? member_list({kLanding, first_hop}) : member_list({first_hop, kLanding});
  // The global fallback slot gets the first hop alone, whatever the scope of the landing.
  return fill_with_shared_rules(templates::kLocalVpnConfig,
                                {
                                    {"ROUTING_MODE", std::string(to_text(mode))},
                                    {"API_SECRET", std::string(secret), SlotKind::text},
                                    {"LOCAL_VPN_PROXIES_BLOCK", local_proxies_block(profile, landing)},
                                    {"OVERSEAS_PROXIES", overseas},
                                    {"GLOBAL_FALLBACK_PROXIES", member_list({first_hop})},
                                });
}

}  // namespace

std::string render_mihomo_config(const ServerProfile& profile, RoutingMode mode, std::string_view controller_secret) {
  // Every mode other than dedicated_vps is rendered as a local VPN setup, and so would be one
  // added to the enum later.
  return profile.relay_mode == RelayMode::dedicated_vps ? render_dedicated(profile, mode, controller_secret)
                                                        : render_local(profile, mode, controller_secret);
}

}  // namespace quillon
