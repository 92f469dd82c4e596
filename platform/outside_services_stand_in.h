#pragma once
// Every outside web service at one base address, for loopback stand-ins (the paths
// quillon_testhost documents): /ipv4, /ipv6, /cdn-cgi/trace, /geo1/ADDRESS, /geo2/json/ADDRESS,
// /ip-check/, the core's release listing /core/releases/latest and its geodata files /geodata/NAME;
// downloads may go to the base's host only, in plain http too. The host names in the user's texts
// stay those of the release program. Only tests and builds with the test hooks use it.

#include <string>

#include "base/outside_services.h"

namespace quillon {

inline OutsideServices outside_services_at(const std::string& base) {
  OutsideServices services = release_outside_services();
  services.ipv4_echo_url = base + "/ipv4";
  services.ipv6_echo_url = base + "/ipv6";
  services.ai_trace_url = base + "/cdn-cgi/trace";
  services.geo_primary_base = base + "/geo1";
  services.geo_secondary_base = base + "/geo2";
  services.ip_check_page_url = base + "/ip-check/";
  services.core_release_listing_url = base + "/core/releases/latest";
  services.geodata_base_url = base + "/geodata";
  const auto host_start = base.find("://") == std::string::npos ? 0 : base.find("://") + 3;
  const auto host_end = base.find_first_of(":/", host_start);
  services.download_hosts = {base.substr(host_start, host_end - host_start)};
  services.download_schemes = {"https", "http"};
  return services;
}

}  // namespace quillon
