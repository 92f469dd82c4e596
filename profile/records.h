#pragma once
// The profile records and their fixed JSON forms: keys in a fixed order, every field written,
// absent values as null, unknown keys ignored, per-field defaults, required keys enforced.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace quillon {

// A new enumerator in any of these types also needs a row, and a larger size, in its table in
// records.cpp. Without it the value is written as the first row's text and its own text is refused
// on reading.
enum class RelayMode { local_vpn, dedicated_vps };
enum class RoutingMode { rule, global };
enum class ProxyProtocol { socks5, http };
enum class LocalVpnKind { local_proxy, tun_passthrough };
enum class IspScope { ai_only, all_overseas };

std::string_view to_text(RelayMode value);
std::string_view to_text(RoutingMode value);
std::string_view to_text(ProxyProtocol value);
std::string_view to_text(LocalVpnKind value);
std::string_view to_text(IspScope value);

// Each enumeration is written as its fixed text and read back only from exactly that text.
void to_json(Json& j, RelayMode value);
void to_json(Json& j, RoutingMode value);
void to_json(Json& j, ProxyProtocol value);
void to_json(Json& j, LocalVpnKind value);
void to_json(Json& j, IspScope value);
// These throw RecordError when the text matches no row, and assign only after a successful parse,
// so value keeps its old content on failure.
void from_json(const Json& j, RelayMode& value);
void from_json(const Json& j, RoutingMode& value);
void from_json(const Json& j, ProxyProtocol& value);
void from_json(const Json& j, LocalVpnKind& value);
void from_json(const Json& j, IspScope& value);

struct LocalVpnConfig {
  LocalVpnKind kind = LocalVpnKind::local_proxy;
  ProxyProtocol protocol = ProxyProtocol::socks5;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::optional<std::string> process_name;
  std::optional<std::string> label;
  // The defaulted comparison takes in a newly added member by itself; the JSON form does not,
  // until json_fields lists it.
  bool operator==(const LocalVpnConfig&) const = default;
};

// The parameter carries a type and no data. Since the record is its template argument,
// argument-dependent lookup finds this overload in the record's namespace.
constexpr auto json_fields(std::type_identity<LocalVpnConfig>) {
  return std::tuple{field("kind", &LocalVpnConfig::kind),
                    field("protocol", &LocalVpnConfig::protocol),
                    field("host", &LocalVpnConfig::host),
                    field("port", &LocalVpnConfig::port),
                    field("process_name", &LocalVpnConfig::process_name),
                    field("label", &LocalVpnConfig::label)};
}

// An enabled landing is not yet a usable one: with a blank server or port 0, usable_isp_landing
// still answers none. Code that is about to use a landing should ask that function instead of
// reading the flag.
struct IspLandingConfig {
  bool enabled = false;
  ProxyProtocol protocol = ProxyProtocol::socks5;
  bool explicit_protocol = false;
  std::string server;
  std::uint16_t port = 0;
  // An absent name or password is a different state from an empty one, and the comparison tells
  // them apart.
  std::optional<std::string> username;
  std::optional<std::string> password;
  IspScope scope = IspScope::ai_only;
  bool operator==(const IspLandingConfig&) const = default;
};

// enabled, server and port must be in the JSON, so their member defaults serve only objects built
// in code. A missing scope reads as ai_only and a missing protocol as socks5.
constexpr auto json_fields(std::type_identity<IspLandingConfig>) {
  return std::tuple{required("enabled", &IspLandingConfig::enabled),
                    field("protocol", &IspLandingConfig::protocol),
                    field("explicit_protocol", &IspLandingConfig::explicit_protocol),
                    required("server", &IspLandingConfig::server),
                    required("port", &IspLandingConfig::port),
                    field("username", &IspLandingConfig::username),
                    field("password", &IspLandingConfig::password),
                    field("scope", &IspLandingConfig::scope)};
}

// ServerProfile holds this record directly, not as an optional, so there is no absent state: a
// profile without the key has port 0 and empty strings.
struct RealityConfig {
  std::uint16_t port = 0;
  std::string uuid;
  std::string public_key;
  std::string short_id;
  std::string sni;
  std::string flow;
  bool operator==(const RealityConfig&) const = default;
};

constexpr auto json_fields(std::type_identity<RealityConfig>) {
  return std::tuple{field("port", &RealityConfig::port),
                    field("uuid", &RealityConfig::uuid),
                    field("public_key", &RealityConfig::public_key),
                    field("short_id", &RealityConfig::short_id),
                    field("sni", &RealityConfig::sni),
                    field("flow", &RealityConfig::flow)};
}

// Held directly by ServerProfile as well, so port 0 and empty text are what a profile without this
// key carries.
struct Hysteria2Config {
  std::uint16_t port = 0;
  std::string password;
  std::string sni;
  std::string sha256_pin;
  bool operator==(const Hysteria2Config&) const = default;
};

constexpr auto json_fields(std::type_identity<Hysteria2Config>) {
  return std::tuple{field("port", &Hysteria2Config::port), field("password", &Hysteria2Config::password),
                    field("sni", &Hysteria2Config::sni), field("sha256_pin", &Hysteria2Config::sha256_pin)};
}

struct ServerProfile {
  RelayMode relay_mode = RelayMode::dedicated_vps;
  std::optional<LocalVpnConfig> local_vpn;
  std::string label;
  std::string server_ip;
  std::string provisioned_at;
  RealityConfig reality;
  Hysteria2Config hysteria2;
  std::optional<IspLandingConfig> isp_landing;
  RoutingMode routing_mode = RoutingMode::rule;
  std::optional<std::string> xray_version;
  std::optional<std::string> hysteria_version;
  // Terminals and Claude Code follow the shield (on unless the user turned it off).
  bool terminal_proxy = true;
  bool operator==(const ServerProfile&) const = default;
};

constexpr auto json_fields(std::type_identity<ServerProfile>) {
  return std::tuple{field("relay_mode", &ServerProfile::relay_mode),
                    field("local_vpn", &ServerProfile::local_vpn),
                    required("label", &ServerProfile::label),
                    required("server_ip", &ServerProfile::server_ip),
                    required("provisioned_at", &ServerProfile::provisioned_at),
                    field("reality", &ServerProfile::reality),
                    field("hysteria2", &ServerProfile::hysteria2),
                    field("isp_landing", &ServerProfile::isp_landing),
                    field("routing_mode", &ServerProfile::routing_mode),
                    field("xray_version", &ServerProfile::xray_version),
                    field("hysteria_version", &ServerProfile::hysteria_version),
                    field("terminal_proxy", &ServerProfile::terminal_proxy)};
}

// Unlike in ServerProfile, the landing is not optional, and its key is required below. The local
// VPN may be left out, which stays visible as an empty optional.
struct LocalVpnQuickSetupInput {
  IspLandingConfig isp_landing;
  std::optional<LocalVpnConfig> local_vpn;
  RoutingMode routing_mode = RoutingMode::rule;
  std::optional<std::string> label;
  bool operator==(const LocalVpnQuickSetupInput&) const = default;
};

constexpr auto json_fields(std::type_identity<LocalVpnQuickSetupInput>) {
  return std::tuple{required("isp_landing", &LocalVpnQuickSetupInput::isp_landing),
                    field("local_vpn", &LocalVpnQuickSetupInput::local_vpn),
                    field("routing_mode", &LocalVpnQuickSetupInput::routing_mode),
                    field("label", &LocalVpnQuickSetupInput::label)};
}

// The profile's landing when it is present, enabled, its server is not blank and its port is not 0.
std::optional<IspLandingConfig> usable_isp_landing(const ServerProfile& profile);

}  // namespace quillon
