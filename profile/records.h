#pragma once
// The profile records and their fixed JSON forms: keys in a fixed order, every field written,
// absent values as null, unknown keys ignored, per-field defaults, required keys enforced.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quillon {

using Json = nlohmann::ordered_json;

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

struct LocalVpnConfig {
  LocalVpnKind kind = LocalVpnKind::local_proxy;
  ProxyProtocol protocol = ProxyProtocol::socks5;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::optional<std::string> process_name;
  std::optional<std::string> label;
  bool operator==(const LocalVpnConfig&) const = default;
};

struct IspLandingConfig {
  bool enabled = false;
  ProxyProtocol protocol = ProxyProtocol::socks5;
  bool explicit_protocol = false;
  std::string server;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;
  IspScope scope = IspScope::ai_only;
  bool operator==(const IspLandingConfig&) const = default;
};

struct RealityConfig {
  std::uint16_t port = 0;
  std::string uuid;
  std::string public_key;
  std::string short_id;
  std::string sni;
  std::string flow;
  bool operator==(const RealityConfig&) const = default;
};

struct Hysteria2Config {
  std::uint16_t port = 0;
  std::string password;
  std::string sni;
  std::string sha256_pin;
  bool operator==(const Hysteria2Config&) const = default;
};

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
  bool operator==(const ServerProfile&) const = default;
};

struct LocalVpnQuickSetupInput {
  IspLandingConfig isp_landing;
  std::optional<LocalVpnConfig> local_vpn;
  RoutingMode routing_mode = RoutingMode::rule;
  std::optional<std::string> label;
  bool operator==(const LocalVpnQuickSetupInput&) const = default;
};

// Writing. `Json j = record;` gives the record's object with its keys in order.
void to_json(Json& j, RelayMode value);
void to_json(Json& j, RoutingMode value);
void to_json(Json& j, ProxyProtocol value);
void to_json(Json& j, LocalVpnKind value);
void to_json(Json& j, IspScope value);
void to_json(Json& j, const LocalVpnConfig& value);
void to_json(Json& j, const IspLandingConfig& value);
void to_json(Json& j, const RealityConfig& value);
void to_json(Json& j, const Hysteria2Config& value);
void to_json(Json& j, const ServerProfile& value);
void to_json(Json& j, const LocalVpnQuickSetupInput& value);

// Reading (throws the JSON library's exceptions; use read_record for a value).
void from_json(const Json& j, RelayMode& value);
void from_json(const Json& j, RoutingMode& value);
void from_json(const Json& j, ProxyProtocol& value);
void from_json(const Json& j, LocalVpnKind& value);
void from_json(const Json& j, IspScope& value);
void from_json(const Json& j, LocalVpnConfig& value);
void from_json(const Json& j, IspLandingConfig& value);
void from_json(const Json& j, RealityConfig& value);
void from_json(const Json& j, Hysteria2Config& value);
void from_json(const Json& j, ServerProfile& value);
void from_json(const Json& j, LocalVpnQuickSetupInput& value);

// Reads a record from a parsed value; the error is the JSON reader's message.
template <class T>
Result<T> read_record(const Json& j) {
  try {
    return j.get<T>();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Reads a record from JSON text; the error is the JSON reader's message.
template <class T>
Result<T> read_record_text(std::string_view text) {
  try {
    return Json::parse(text).get<T>();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// An optional text as its JSON value: the text, or null when absent.
Json optional_text(const std::optional<std::string>& value);

// Command results: compact JSON.
std::string to_compact_json(const Json& value);
// Files: two-space pretty print, UTF-8 as it is, no trailing newline.
std::string to_file_json(const Json& value);

}  // namespace quillon
