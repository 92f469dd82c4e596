#pragma once
// The proxy-core configuration that chains the user's own VPN program on this machine to the
// static ISP landing (relay mode local_vpn).

#include <string_view>

namespace quillon::templates {

inline constexpr std::string_view kLocalVpnConfig =
    R"yaml(# quillon — Local VPN Relay + Dedicated Static ISP Anti-Leak Configuration
# Zero VPS required: chains through user's existing local VPN to dedicated Static ISP.
# Isolated ports prevent any collision with existing VPN/Clash software.

mixed-port: 17890
allow-lan: false
bind-address: 127.0.0.1
mode: {{ROUTING_MODE}}
log-level: info
ipv6: false
unified-delay: true
tcp-concurrent: true

external-controller: 127.0.0.1:19090
secret: "{{API_SECRET}}"

profile:
  store-selected: true
  store-fake-ip: false

{{SNIFFER}}

tun:
  enable: false

dns:
  enable: true
  listen: 127.0.0.1:15353
  ipv6: false
  respect-rules: true
  enhanced-mode: redir-host
  default-nameserver:
    - 223.5.5.5
    - 119.29.29.29
  proxy-server-nameserver:
    - https://223.5.5.5/dns-query
  nameserver-policy:
    "geosite:cn,private":
      - https://223.5.5.5/dns-query
      - https://doh.pub/dns-query
  nameserver:
    - https://1.1.1.1/dns-query#AI-SHIELD
    - https://8.8.8.8/dns-query#AI-SHIELD

proxies:
{{LOCAL_VPN_PROXIES_BLOCK}}

proxy-groups:
  # Claude & high-sensitivity AI traffic: STRICTLY locked to Static ISP (NEVER falls back to local VPN!)
  - name: "AI-SHIELD"
    type: select
    proxies:
      - "Landing-Static-ISP"

  # General overseas traffic: uses existing Local VPN in ai_only mode (0 ISP quota burned), or ISP in all_overseas mode
  - name: "OVERSEAS"
    type: select
    proxies:
{{OVERSEAS_PROXIES}}

  # Ensure Global mode also locks to Static ISP first
  - name: "GLOBAL"
    type: select
    proxies:
      - "Landing-Static-ISP"
{{GLOBAL_FALLBACK_PROXIES}}

rules:
  # 1. Always bypass loopback & LAN
  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve
  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
  - IP-CIDR,172.16.0.0/12,DIRECT,no-resolve
  - IP-CIDR,192.168.0.0/16,DIRECT,no-resolve

  # 2. Block QUIC UDP/443 leaks on AI & Cloudflare endpoints
{{AI_QUIC_REJECT_RULES}}

  # 3. Strict Lock: Claude / Anthropic / Claude Code full dependency graph -> AI-SHIELD (Static ISP)
{{AI_SHIELD_RULES}}

  # 4. Strict Lock: Leak-Check & Diagnostic endpoints -> AI-SHIELD (tests exact Claude egress path)
{{LEAK_CHECK_RULES}}

  # 5. General Developer & Overseas ecosystem -> OVERSEAS (existing VPN, 0 ISP traffic burned!)
  - DOMAIN-SUFFIX,openai.com,OVERSEAS
  - DOMAIN-SUFFIX,chatgpt.com,OVERSEAS
  - DOMAIN-SUFFIX,github.com,OVERSEAS
  - DOMAIN-SUFFIX,githubusercontent.com,OVERSEAS
  - DOMAIN-SUFFIX,google.com,OVERSEAS
  - DOMAIN-SUFFIX,googleapis.com,OVERSEAS
  - DOMAIN-SUFFIX,gstatic.com,OVERSEAS
  - DOMAIN-SUFFIX,npmjs.org,OVERSEAS
  - DOMAIN-SUFFIX,pypi.org,OVERSEAS
  - DOMAIN-SUFFIX,ipinfo.io,OVERSEAS

  # 6. Rule-Mode domestic & Apple/iCloud direct (NEVER burns ISP quota!)
{{DOMESTIC_DIRECT_RULES}}

  # 7. Fail-Closed Default: unmatched overseas destinations go through OVERSEAS
  - MATCH,OVERSEAS
)yaml";

}  // namespace quillon::templates
