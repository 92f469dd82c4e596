#pragma once
// The outside web services at one loopback base address (the paths quillon_testhost documents):
// /ipv4, /ipv6, /cdn-cgi/trace, /geo1/ADDRESS, /geo2/json/ADDRESS, /ip-check/. The host names in
// the user's texts stay those of the release program.

#include <string>

#include "platform/outside_services.h"

namespace quillon::tests {

inline OutsideServices stand_in_outside_services(const std::string& base) {
  OutsideServices services = release_outside_services();
  services.ipv4_echo_url = base + "/ipv4";
  services.ipv6_echo_url = base + "/ipv6";
  services.ai_trace_url = base + "/cdn-cgi/trace";
  services.geo_primary_base = base + "/geo1";
  services.geo_secondary_base = base + "/geo2";
  services.ip_check_page_url = base + "/ip-check/";
  return services;
}

}  // namespace quillon::tests
