/*
 * Holds the pf rule text as a constant, with markers for the relay's address and its two ports.
 */
#pragma once
// The macOS packet-filter anchor of a dedicated relay, shown in the preview.

#include <string_view>

namespace quillon::templates {

// Each rule is quick, so the first match decides and order matters. With HY2_PORT 443, UDP to the
// relay passes at its own rule before the final block of UDP 443 is reached; swapping them would
// cut the backup link.
inline constexpr std::string_view kPfAnchor = R"pf(# quillon — Isolated macOS pf Anchor (com.quillon.egress)
# SAFETY: Managed strictly via:
#   pfctl -a com.quillon.egress -f /etc/pf.anchors/com.quillon.egress
#   pfctl -a com.quillon.egress -F all
# NEVER touches /etc/pf.anchors/com.brindle.egress or global pfctl -F all.

server_ip = "{{SERVER_IP}}"
reality_port = "{{REALITY_PORT}}"
hy2_port = "{{HY2_PORT}}"

# Allow loopback & private LAN
pass quick on lo0 all
pass out quick to { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 }

# Allow dedicated user VPS primary (TCP) & backup (UDP) endpoints
pass out quick proto tcp to $server_ip port $reality_port
pass out quick proto udp to $server_ip port $hy2_port

# Block direct IPv6 egress leaks & direct QUIC/443 bypass outside tunnel
block out quick inet6 all
block out quick proto udp to any port 443
)pf";

}  // namespace quillon::templates
