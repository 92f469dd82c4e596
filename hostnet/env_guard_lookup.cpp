/*
 * Finds the IANA time zone for an ISP address by asking two geolocation services in turn, and
 * falls back to a fixed zone when no answer counts. lookup_isp_time_zone drives it: it filters the
 * host, then runs the pair of requests through the VPN's client and, if that yields nothing,
 * through a direct one. The answer parsers turn a failed request, a bad status or unexpected JSON
 * into "none", which moves the search on to the next source.
 */
#include "hostnet/env_guard_lookup.h"

#include <array>
#include <cstdint>

#include "base/text.h"
#include "base/version.h"
#include "hostnet/iana_zone.h"

namespace quillon {
namespace {

bool in_excluded_range(const std::array<std::uint8_t, 4>& ip) {
  const unsigned a = ip[0], b = ip[1], c = ip[2];
  return (a == 0 && b == 0 && c == 0 && ip[3] == 0) || a == 10 || a == 127 || (a == 169 && b == 254) ||
         (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 192 && b == 0 && c == 2) ||
         (a == 198 && b == 51 && c == 100) || (a == 203 && b == 0 && c == 113);
}

// The answer's body as JSON when the request succeeded with a 2xx status and a readable body.
std::optional<Json> json_body(const Result<platform::HttpResponse>& answer) {
  // A response can arrive with a good status and still have failed while its body was read, so
  // `body_error` is tested separately.
  if (!answer || answer->body_error || answer->status < 200 || answer->status > 299) return std::nullopt;
  Json body = parse_json_or_discarded(answer->body);
  if (body.is_discarded()) return std::nullopt;
  return body;
}

std::optional<std::string> valid_zone(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  // Trimmed before validation, so surrounding blanks do not reject a good name, and the caller
  // gets the trimmed form. The type test above must come first, since reading a non-string as a
  // string would throw.
  const std::string zone = trim(value.get<std::string>());
  if (!is_valid_iana_zone(zone)) return std::nullopt;
  return zone;
}

}  // namespace

std::string lookup_user_agent() { return "quillon/" + std::string(kVersion); }

bool is_public_ipv4_literal(std::string_view host) {
  const auto ip = parse_ipv4_literal(host);
  return ip && !in_excluded_range(*ip);
}

std::optional<std::string> primary_geo_zone(const Result<platform::HttpResponse>& answer) {
  const auto body = json_body(answer);
  if (!body || !body->is_object()) return std::nullopt;
  const auto success = body->find("success");
  // A 2xx answer can still report a failed lookup in its body. The flag must be a real boolean;
  // the string "true" does not count.
  if (success == body->end() || !success->is_boolean() || !success->get<bool>()) return std::nullopt;
  const auto timezone = body->find("timezone");
  if (timezone == body->end() || !timezone->is_object()) return std::nullopt;
  const auto id = timezone->find("id");
  if (id == timezone->end()) return std::nullopt;
  return valid_zone(*id);
}

std::optional<std::string> secondary_geo_zone(const Result<platform::HttpResponse>& answer) {
  const auto body = json_body(answer);
  if (!body || !body->is_object()) return std::nullopt;
  const auto status = body->find("status");
  // Unlike the primary service, this one reports success as a string and gives the zone directly
  // under "timezone", not in a nested "id".
  if (status == body->end() || !status->is_string() || status->get<std::string>() != "success") return std::nullopt;
  const auto timezone = body->find("timezone");
  if (timezone == body->end()) return std::nullopt;
  return valid_zone(*timezone);
}

platform::HttpClient lookup_client(const std::optional<LocalVpnConfig>& vpn) {
  platform::HttpClient client{lookup_user_agent(), kLookupTimeout, std::nullopt};
  if (!vpn || vpn->kind != LocalVpnKind::local_proxy || vpn->port == 0) return client;
  const std::string scheme = vpn->protocol == ProxyProtocol::socks5 ? "socks5h" : "http";
  const std::string proxy = scheme + "://" + trim(vpn->host) + ":" + std::to_string(vpn->port);
  if (platform::check_proxy_address(proxy)) client.proxy = proxy;
  return client;
}

std::optional<std::string> lookup_zone_with(const platform::HttpClient& client, const OutsideServices& outside,
                                            const std::string& address) {
  // The second service is contacted only when the first gives no valid zone.
  if (auto zone = primary_geo_zone(platform::http_get(client, outside.geo_primary_base + "/" + address))) return zone;
  return secondary_geo_zone(
      platform::http_get(client, outside.geo_secondary_base + "/json/" + address + "?fields=status,timezone"));
}

std::string lookup_isp_time_zone(const OutsideServices& outside, std::string_view isp_host,
                                 const std::optional<LocalVpnConfig>& vpn) {
  const std::string address = trim(isp_host);
  // A host name or a private address ends here without any request being sent.
  if (!is_public_ipv4_literal(address)) return std::string(kFallbackIanaZone);
  if (vpn)
    if (auto zone = lookup_zone_with(lookup_client(vpn), outside, address)) return *zone;
  if (auto zone = lookup_zone_with(lookup_client(std::nullopt), outside, address)) return *zone;
  return std::string(kFallbackIanaZone);
}

}  // namespace quillon
