#pragma once
// The outside web services the program talks to. The release program always uses
// release_outside_services(); tests build their own record pointing at loopback stand-ins.

#include <string>

namespace quillon {

struct OutsideServices {
  // Public IPv4 echo: GET ipv4_echo_url + "?format=json" answers {"ip": "…"}.
  std::string ipv4_echo_url;
  // Public IPv6 echo, reachable only over IPv6; same request and answer.
  std::string ipv6_echo_url;
  // The AI service's trace endpoint: plain text, one "key=value" per line.
  std::string ai_trace_url;
  // First geolocation service: GET base + "/" + address answers {"success": true, "timezone": {"id": …}}.
  std::string geo_primary_base;
  // Second geolocation service: GET base + "/json/" + address + "?fields=status,timezone"
  // answers {"status": "success", "timezone": "…"}.
  std::string geo_secondary_base;
  // The external IP-check page shown in the check-up window.
  std::string ip_check_page_url;
  // Host names as they appear in the user's texts.
  std::string echo_host;
  std::string ai_host;
};

inline const OutsideServices& release_outside_services() {
  static const OutsideServices services{
      .ipv4_echo_url = "https://api.ipify.org/",
      .ipv6_echo_url = "https://api6.ipify.org/",
      .ai_trace_url = "https://claude.ai/cdn-cgi/trace",
      .geo_primary_base = "https://ipwho.is",
      .geo_secondary_base = "http://ip-api.com",
      .ip_check_page_url = "https://ip.net.coffee/claude/",
      .echo_host = "api.ipify.org",
      .ai_host = "claude.ai",
  };
  return services;
}

}  // namespace quillon
