#pragma once
// The proxy-core configuration for a dedicated relay server (relay mode dedicated_vps).

#include <string_view>

namespace quillon::templates {

// Markers inside quotes, such as API_SECRET, need text escaped for a double-quoted scalar; bare
// ones, such as SERVER_IP and REALITY_PORT, need values that cannot alter the YAML structure.
// Block markers start at column 0, so their replacement brings its own indentation. SERVER_IP
// stays outside the tun and goes DIRECT, or the tunnel's own packets would loop back into it. Rule
// order matters: the QUIC rejects precede the AI rules, which would otherwise accept UDP 443 to
// claude.ai first, and accounts.google.com reaches AI-SHIELD only because that list stands before
// google.com,OVERSEAS. MATCH takes everything, so a rule placed after it is dead.
inline constexpr std::string_view kDedicatedRelayConfig =
    R"yaml(# quillon — Strict Anti-Leak mihomo (Clash Meta) Configuration
# Generated dynamically per independent VPS (+ optional chained Static ISP landing proxy).
# Isolated ports prevent any collision with existing Clash/Verge installations.

mixed-port: 17890
allow-lan: false
bind-address: 127.0.0.1
mode: {{ROUTING_MODE}}
log-level: info
ipv6: false
unified-delay: true
tcp-concurrent: true
find-process-mode: strict

external-controller: 127.0.0.1:19090
secret: "{{API_SECRET}}"

profile:
  store-selected: true
  store-fake-ip: false

{{SNIFFER}}

tun:
  enable: true
  stack: mixed
  auto-route: true
  strict-route: true
  auto-detect-interface: true
  dns-hijack:
    - any:53
    - tcp://any:53
  route-exclude-address:
    - 127.0.0.0/8
    - 10.0.0.0/8
    - 172.16.0.0/12
    - 192.168.0.0/16
    - {{SERVER_IP}}/32

dns:
  enable: true
  listen: 127.0.0.1:15353
  ipv6: false
  respect-rules: true
  enhanced-mode: fake-ip
  fake-ip-range: 198.18.0.1/16
  fake-ip-filter:
    - "*.lan"
    - "*.local"
    - "localhost.ptlogin2.qq.com"
    - "time.*.com"
    - "ntp.*.com"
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
  - name: "Primary-VLESS-REALITY"
    type: vless
    server: "{{SERVER_IP}}"
    port: {{REALITY_PORT}}
    uuid: "{{REALITY_UUID}}"
    network: tcp
    tls: true
    udp: true
    flow: xtls-rprx-vision
    servername: "{{REALITY_SNI}}"
    reality-opts:
      public-key: "{{REALITY_PUBLIC_KEY}}"
      short-id: "{{REALITY_SHORT_ID}}"
    client-fingerprint: chrome

  - name: "Backup-Hysteria2"
    type: hysteria2
    server: "{{SERVER_IP}}"
    port: {{HY2_PORT}}
    password: "{{HY2_PASSWORD}}"
    sni: "{{HY2_SNI}}"
    fingerprint: "{{HY2_SHA256_PIN}}"
    skip-cert-verify: false
{{ISP_PROXY_BLOCK}}
proxy-groups:
  # Same-VPS dual-protocol failover: switching REALITY <-> Hysteria2 NEVER changes transport hop!
  - name: "Auto-Same-VPS"
    type: fallback
    url: "https://www.gstatic.com/generate_204"
    interval: 60
    proxies:
      - "Primary-VLESS-REALITY"
      - "Backup-Hysteria2"

  - name: "VPS-RELAY"
    type: select
    proxies:
      - "Auto-Same-VPS"
      - "Primary-VLESS-REALITY"
      - "Backup-Hysteria2"

  # Claude & high-sensitivity AI traffic: locked to Static ISP landing (chained via VPS) when enabled
  - name: "AI-SHIELD"
    type: select
    proxies:
{{AI_SHIELD_PROXIES}}

  # General overseas traffic: saves ISP quota in ai_only mode, or chains through ISP in all_overseas mode
  - name: "OVERSEAS"
    type: select
    proxies:
{{OVERSEAS_PROXIES}}

  - name: "GLOBAL"
    type: select
    proxies:
      - "AI-SHIELD"
      - "OVERSEAS"

rules:
  # 1. Always bypass local LAN & the dedicated relay VPS itself
  - IP-CIDR,{{SERVER_IP}}/32,DIRECT,no-resolve
  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve
  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
  - IP-CIDR,172.16.0.0/12,DIRECT,no-resolve
  - IP-CIDR,192.168.0.0/16,DIRECT,no-resolve

  # 2. Block QUIC UDP/443 leaks on AI & Cloudflare endpoints (forces reliable TLS/TCP inside tunnel)
{{AI_QUIC_REJECT_RULES}}

  # 3. Strict Lock: Claude / Anthropic / Claude Code full dependency graph -> AI-SHIELD (Static ISP landing)
{{AI_SHIELD_RULES}}

  # 4. Strict Lock: Leak-Check & Diagnostic endpoints -> AI-SHIELD (tests exact Claude egress path)
{{LEAK_CHECK_RULES}}

  # 5. General Developer & Overseas ecosystem -> OVERSEAS
  - DOMAIN-SUFFIX,openai.com,OVERSEAS
  - DOMAIN-SUFFIX,chatgpt.com,OVERSEAS
  - DOMAIN-SUFFIX,github.com,OVERSEAS
  - DOMAIN-SUFFIX,githubusercontent.com,OVERSEAS
  - DOMAIN-SUFFIX,google.com,OVERSEAS
  - DOMAIN-SUFFIX,googleapis.com,OVERSEAS
  - DOMAIN-SUFFIX,gstatic.com,OVERSEAS
  - DOMAIN-SUFFIX,npmjs.org,OVERSEAS
  - DOMAIN-SUFFIX,pypi.org,OVERSEAS

  # 6. Rule-Mode domestic direct (only matched when mode == rule; unlisted traffic defaults to OVERSEAS)
{{DOMESTIC_DIRECT_RULES}}

  # 7. Fail-Closed Default: every unmatched destination stays protected (zero accidental direct leak)
  - MATCH,OVERSEAS
)yaml";

}  // namespace quillon::templates
