/*
 * Each builder returns a complete record by value, so a test can change its copy without affecting
 * another test. The dedicated relay profile has its server side filled in and no landing or VPN
 * assigned; a test adds a landing by setting that field afterwards. The local VPN profile takes
 * both parts as arguments, which the landing and VPN builders here can supply.
 */
#pragma once
// Profiles shared by the shield tests: a provisioned relay server, an ISP landing and local VPNs
// with realistic values (the ones the proxy core would accept).

#include <filesystem>
#include <optional>
#include <string>

#include "profile/records.h"

namespace quillon::tests {

inline ServerProfile relay_server_profile() {
  ServerProfile profile;
  profile.relay_mode = RelayMode::dedicated_vps;
  profile.label = "relay";
  profile.server_ip = "203.0.113.7";
  profile.provisioned_at = "2025-01-02T03:04:05+00:00";
  // Filled by position, so the values must follow the record's field order; swapping two of the
  // strings would still compile.
  profile.reality = {8443,
                     "d3b07384-d113-4ec6-a3b3-2f1c5e6a7b8c",
                     "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA",
                     "6ba85179e30d4fc2",
                     "www.microsoft.com",
                     "xtls-rprx-vision"};
  profile.hysteria2 = {51820, "Hy2Pass0123456789abcdefghij", "www.microsoft.com",
                       "a2c78bf3c6982d13738f27382e6b5da761f1d1e621e05b19dff567226b5d42f4"};
  return profile;
}

inline IspLandingConfig isp_landing(ProxyProtocol protocol = ProxyProtocol::socks5,
                                    IspScope scope = IspScope::ai_only) {
  IspLandingConfig landing;
  landing.enabled = true;
  landing.protocol = protocol;
  landing.server = "198.51.100.20";
  landing.port = protocol == ProxyProtocol::socks5 ? 1080 : 8080;
  landing.username = "ispuser";
  landing.password = "isppass";
  landing.scope = scope;
  return landing;
}

inline LocalVpnConfig local_proxy_vpn(ProxyProtocol protocol = ProxyProtocol::socks5) {
  LocalVpnConfig vpn;
  vpn.kind = LocalVpnKind::local_proxy;
  vpn.protocol = protocol;
  vpn.host = "127.0.0.1";
  vpn.port = protocol == ProxyProtocol::socks5 ? 7891 : 7890;
  return vpn;
}

inline LocalVpnConfig tun_vpn() {
  LocalVpnConfig vpn;
  vpn.kind = LocalVpnKind::tun_passthrough;
  return vpn;
}

// Either part may be std::nullopt, which gives a profile without it. The server_ip text is fixed:
// it matches the default socks5 VPN on port 7891 and does not follow the vpn passed in.
inline ServerProfile local_vpn_profile(std::optional<LocalVpnConfig> vpn, std::optional<IspLandingConfig> landing) {
  ServerProfile profile;
  profile.relay_mode = RelayMode::local_vpn;
  profile.local_vpn = std::move(vpn);
  profile.label = "local";
  profile.server_ip = "127.0.0.1:7891";
  profile.provisioned_at = "2025-01-02T03:04:05+00:00";
  profile.isp_landing = std::move(landing);
  return profile;
}

inline std::filesystem::path golden_dir() { return QUILLON_SHIELD_GOLDEN_DIR; }

}  // namespace quillon::tests
