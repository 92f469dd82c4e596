#pragma once
// The outside web services the program talks to. The release program always uses
// release_outside_services(); tests build their own record pointing at loopback stand-ins.

#include <string>
#include <vector>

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
  // The proxy core's latest release listing (JSON: assets with name, browser_download_url, size
  // and digest "sha256:<hex>").
  std::string core_release_listing_url;
  // The core project's geodata files: base + "/" + name, its SHA-256 at base + "/" + name + ".sha256sum".
  std::string geodata_base_url;
  // The only hosts a download, or a redirect it follows, may go to.
  std::vector<std::string> download_hosts;
  // The only schemes it may use on each hop: https in the release program, where nobody on the way
  // can change the listing or a file; tests' loopback stand-ins add plain http.
  std::vector<std::string> download_schemes;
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
      .core_release_listing_url = "https://api.github.com/repos/MetaCubeX/mihomo/releases/latest",
      .geodata_base_url = "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest",
      .download_hosts = {"api.github.com", "github.com", "objects.githubusercontent.com",
                         "release-assets.githubusercontent.com"},
      .download_schemes = {"https"},
      .echo_host = "api.ipify.org",
      .ai_host = "claude.ai",
  };
  return services;
}

}  // namespace quillon
