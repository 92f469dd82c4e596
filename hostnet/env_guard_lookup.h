#pragma once
// Learns the IANA time zone of the static ISP's public IPv4 address from two geolocation
// services, first through the local VPN's proxy, then directly. Blocking: run it on a worker.

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "base/outside_services.h"
#include "profile/records.h"

namespace quillon {

// "quillon/" and the program's version.
std::string lookup_user_agent();
inline constexpr std::chrono::seconds kLookupTimeout{4};

// A dotted-decimal IPv4 literal outside 0.0.0.0, 10/8, 127/8, 169.254/16, 172.16/12,
// 192.168/16, 192.0.2/24, 198.51.100/24 and 203.0.113/24. Only such hosts are looked up.
bool is_public_ipv4_literal(std::string_view host);

// The valid, trimmed zone of each service's answer; none when the answer does not count.
std::optional<std::string> primary_geo_zone(const Result<platform::HttpResponse>& answer);
std::optional<std::string> secondary_geo_zone(const Result<platform::HttpResponse>& answer);

// The lookup client: through the local VPN when it is a local proxy with a port ("socks5h://"
// or "http://" + host + ":" + port); without a proxy of its own otherwise, or when that address
// does not parse.
platform::HttpClient lookup_client(const std::optional<LocalVpnConfig>& vpn);

// Asks both services with one client; none when neither answer counts.
std::optional<std::string> lookup_zone_with(const platform::HttpClient& client, const OutsideServices& outside,
                                            const std::string& address);

// The zone for a trimmed ISP host: looked up only for a public IPv4 literal, through the local
// VPN (when given) and then directly; "America/Los_Angeles" when nothing counts.
std::string lookup_isp_time_zone(const OutsideServices& outside, std::string_view isp_host,
                                 const std::optional<LocalVpnConfig>& vpn);

}  // namespace quillon
