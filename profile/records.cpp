/*
 * Ties each profile enumeration to its JSON text through one table per type, and decides whether a
 * profile's landing can be used. Writing goes from to_json through to_text to the table, reading
 * goes from from_json to parse on the same table, so both directions agree by construction.
 */
#include "profile/records.h"

#include <array>

#include "base/text.h"

namespace quillon {
namespace {

// N has to equal the number of rows: spare entries would be value-initialised, with empty text
// that parse would accept.
template <class E, size_t N>
struct EnumTexts {
  std::array<std::pair<E, std::string_view>, N> entries;

  std::string_view text(E value) const {
    for (const auto& [v, t] : entries)
      if (v == value) return t;
    // Reached only for a value without a row, such as one cast from an integer; the first row
    // doubles as the fallback.
    return entries[0].second;
  }

  E parse(const Json& j) const {
    // get_ref throws if the JSON value is not a string, so a number or null never reaches the
    // comparison.
    const std::string& given = j.get_ref<const std::string&>();
    std::string expected;
    for (size_t i = 0; i < N; ++i) {
      if (entries[i].second == given) return entries[i].first;
      // The list is built while searching and used only if nothing matches. For routing modes and
      // the input x the message ends in: unknown variant `x`, expected `rule` or `global`.
      expected += (i ? (i + 1 == N ? " or `" : ", `") : "`") + std::string(entries[i].second) + "`";
    }
    throw RecordError("unknown variant `" + given + "`, expected " + expected);
  }
};

// The braces open, from the outside in, the EnumTexts, its std::array, the array inside that, and
// then one pair per row.
constexpr EnumTexts<RelayMode, 2> kRelayModes{
    {{{RelayMode::local_vpn, "local_vpn"}, {RelayMode::dedicated_vps, "dedicated_vps"}}}};
constexpr EnumTexts<RoutingMode, 2> kRoutingModes{{{{RoutingMode::rule, "rule"}, {RoutingMode::global, "global"}}}};
constexpr EnumTexts<ProxyProtocol, 2> kProtocols{{{{ProxyProtocol::socks5, "socks5"}, {ProxyProtocol::http, "http"}}}};
constexpr EnumTexts<LocalVpnKind, 2> kKinds{
    {{{LocalVpnKind::local_proxy, "local_proxy"}, {LocalVpnKind::tun_passthrough, "tun_passthrough"}}}};
constexpr EnumTexts<IspScope, 2> kScopes{{{{IspScope::ai_only, "ai_only"}, {IspScope::all_overseas, "all_overseas"}}}};

}  // namespace

std::string_view to_text(RelayMode value) { return kRelayModes.text(value); }
std::string_view to_text(RoutingMode value) { return kRoutingModes.text(value); }
std::string_view to_text(ProxyProtocol value) { return kProtocols.text(value); }
std::string_view to_text(LocalVpnKind value) { return kKinds.text(value); }
std::string_view to_text(IspScope value) { return kScopes.text(value); }

void to_json(Json& j, RelayMode value) { j = to_text(value); }
void to_json(Json& j, RoutingMode value) { j = to_text(value); }
void to_json(Json& j, ProxyProtocol value) { j = to_text(value); }
void to_json(Json& j, LocalVpnKind value) { j = to_text(value); }
void to_json(Json& j, IspScope value) { j = to_text(value); }

void from_json(const Json& j, RelayMode& value) { value = kRelayModes.parse(j); }
void from_json(const Json& j, RoutingMode& value) { value = kRoutingModes.parse(j); }
void from_json(const Json& j, ProxyProtocol& value) { value = kProtocols.parse(j); }
void from_json(const Json& j, LocalVpnKind& value) { value = kKinds.parse(j); }
void from_json(const Json& j, IspScope& value) { value = kScopes.parse(j); }

std::optional<IspLandingConfig> usable_isp_landing(const ServerProfile& profile) {
  const auto& landing = profile.isp_landing;
  // The presence test comes first because the others dereference the optional.
  if (!landing || !landing->enabled || is_blank(landing->server) || landing->port == 0) return std::nullopt;
  return landing;
}

}  // namespace quillon
