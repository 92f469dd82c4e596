#include "profile/records.h"

#include <array>
#include <stdexcept>

namespace quillon {
namespace {

// A value the JSON library accepted but the record does not: same role as the library's own errors.
struct RecordError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class E, size_t N>
struct EnumTexts {
  std::array<std::pair<E, std::string_view>, N> entries;

  std::string_view text(E value) const {
    for (const auto& [v, t] : entries)
      if (v == value) return t;
    return entries[0].second;
  }

  E parse(const Json& j) const {
    const std::string& given = j.get_ref<const std::string&>();
    std::string expected;
    for (size_t i = 0; i < N; ++i) {
      if (entries[i].second == given) return entries[i].first;
      expected += (i ? (i + 1 == N ? " or `" : ", `") : "`") + std::string(entries[i].second) + "`";
    }
    throw RecordError("unknown variant `" + given + "`, expected " + expected);
  }
};

constexpr EnumTexts<RelayMode, 2> kRelayModes{{{{RelayMode::local_vpn, "local_vpn"}, {RelayMode::dedicated_vps, "dedicated_vps"}}}};
constexpr EnumTexts<RoutingMode, 2> kRoutingModes{{{{RoutingMode::rule, "rule"}, {RoutingMode::global, "global"}}}};
constexpr EnumTexts<ProxyProtocol, 2> kProtocols{{{{ProxyProtocol::socks5, "socks5"}, {ProxyProtocol::http, "http"}}}};
constexpr EnumTexts<LocalVpnKind, 2> kKinds{{{{LocalVpnKind::local_proxy, "local_proxy"}, {LocalVpnKind::tun_passthrough, "tun_passthrough"}}}};
constexpr EnumTexts<IspScope, 2> kScopes{{{{IspScope::ai_only, "ai_only"}, {IspScope::all_overseas, "all_overseas"}}}};

template <class T>
Json optional_record(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Field readers: `required` throws when the key is missing; `with_default` keeps the default.
const Json& required(const Json& j, const char* key) { return j.at(key); }

const Json* present(const Json& j, const char* key) {
  if (!j.is_object()) throw RecordError("invalid type: " + std::string(j.type_name()) + ", expected a record");
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::uint16_t read_port(const Json& j, const char* key) {
  if (j.is_number_integer() && j.get<std::int64_t>() >= 0 && j.get<std::int64_t>() <= 65535)
    return static_cast<std::uint16_t>(j.get<std::int64_t>());
  const std::string what = j.is_number_integer() ? "integer `" + j.dump() + "`" : std::string(j.type_name());
  throw RecordError(std::string("invalid value for `") + key + "`: " + what + ", expected a port from 0 to 65535");
}

template <class T>
void read_into(const Json& j, const char* key, T& out) {
  if (const Json* v = present(j, key)) out = v->get<T>();
}

void read_port_into(const Json& j, const char* key, std::uint16_t& out) {
  if (const Json* v = present(j, key)) out = read_port(*v, key);
}

template <class T>
void read_nullable_into(const Json& j, const char* key, std::optional<T>& out) {
  const Json* v = present(j, key);
  if (!v || v->is_null()) out.reset();
  else out = v->get<T>();
}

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

void to_json(Json& j, const LocalVpnConfig& v) {
  j = Json::object();
  j["kind"] = v.kind;
  j["protocol"] = v.protocol;
  j["host"] = v.host;
  j["port"] = v.port;
  j["process_name"] = optional_text(v.process_name);
  j["label"] = optional_text(v.label);
}

void from_json(const Json& j, LocalVpnConfig& v) {
  v = LocalVpnConfig{};
  read_into(j, "kind", v.kind);
  read_into(j, "protocol", v.protocol);
  read_into(j, "host", v.host);
  read_port_into(j, "port", v.port);
  read_nullable_into(j, "process_name", v.process_name);
  read_nullable_into(j, "label", v.label);
}

void to_json(Json& j, const IspLandingConfig& v) {
  j = Json::object();
  j["enabled"] = v.enabled;
  j["protocol"] = v.protocol;
  j["explicit_protocol"] = v.explicit_protocol;
  j["server"] = v.server;
  j["port"] = v.port;
  j["username"] = optional_text(v.username);
  j["password"] = optional_text(v.password);
  j["scope"] = v.scope;
}

void from_json(const Json& j, IspLandingConfig& v) {
  v = IspLandingConfig{};
  v.enabled = required(j, "enabled").get<bool>();
  read_into(j, "protocol", v.protocol);
  read_into(j, "explicit_protocol", v.explicit_protocol);
  v.server = required(j, "server").get<std::string>();
  v.port = read_port(required(j, "port"), "port");
  read_nullable_into(j, "username", v.username);
  read_nullable_into(j, "password", v.password);
  read_into(j, "scope", v.scope);
}

void to_json(Json& j, const RealityConfig& v) {
  j = Json::object();
  j["port"] = v.port;
  j["uuid"] = v.uuid;
  j["public_key"] = v.public_key;
  j["short_id"] = v.short_id;
  j["sni"] = v.sni;
  j["flow"] = v.flow;
}

void from_json(const Json& j, RealityConfig& v) {
  v = RealityConfig{};
  read_port_into(j, "port", v.port);
  read_into(j, "uuid", v.uuid);
  read_into(j, "public_key", v.public_key);
  read_into(j, "short_id", v.short_id);
  read_into(j, "sni", v.sni);
  read_into(j, "flow", v.flow);
}

void to_json(Json& j, const Hysteria2Config& v) {
  j = Json::object();
  j["port"] = v.port;
  j["password"] = v.password;
  j["sni"] = v.sni;
  j["sha256_pin"] = v.sha256_pin;
}

void from_json(const Json& j, Hysteria2Config& v) {
  v = Hysteria2Config{};
  read_port_into(j, "port", v.port);
  read_into(j, "password", v.password);
  read_into(j, "sni", v.sni);
  read_into(j, "sha256_pin", v.sha256_pin);
}

void to_json(Json& j, const ServerProfile& v) {
  j = Json::object();
  j["relay_mode"] = v.relay_mode;
  j["local_vpn"] = optional_record(v.local_vpn);
  j["label"] = v.label;
  j["server_ip"] = v.server_ip;
  j["provisioned_at"] = v.provisioned_at;
  j["reality"] = v.reality;
  j["hysteria2"] = v.hysteria2;
  j["isp_landing"] = optional_record(v.isp_landing);
  j["routing_mode"] = v.routing_mode;
  j["xray_version"] = optional_text(v.xray_version);
  j["hysteria_version"] = optional_text(v.hysteria_version);
}

void from_json(const Json& j, ServerProfile& v) {
  v = ServerProfile{};
  read_into(j, "relay_mode", v.relay_mode);
  read_nullable_into(j, "local_vpn", v.local_vpn);
  v.label = required(j, "label").get<std::string>();
  v.server_ip = required(j, "server_ip").get<std::string>();
  v.provisioned_at = required(j, "provisioned_at").get<std::string>();
  read_into(j, "reality", v.reality);
  read_into(j, "hysteria2", v.hysteria2);
  read_nullable_into(j, "isp_landing", v.isp_landing);
  read_into(j, "routing_mode", v.routing_mode);
  read_nullable_into(j, "xray_version", v.xray_version);
  read_nullable_into(j, "hysteria_version", v.hysteria_version);
}

void to_json(Json& j, const LocalVpnQuickSetupInput& v) {
  j = Json::object();
  j["isp_landing"] = v.isp_landing;
  j["local_vpn"] = optional_record(v.local_vpn);
  j["routing_mode"] = v.routing_mode;
  j["label"] = optional_text(v.label);
}

void from_json(const Json& j, LocalVpnQuickSetupInput& v) {
  v = LocalVpnQuickSetupInput{};
  v.isp_landing = required(j, "isp_landing").get<IspLandingConfig>();
  read_nullable_into(j, "local_vpn", v.local_vpn);
  read_into(j, "routing_mode", v.routing_mode);
  read_nullable_into(j, "label", v.label);
}

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::string to_compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_file_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace quillon
