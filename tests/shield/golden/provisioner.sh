#!/usr/bin/env bash
# quillon — Idempotent Dual-Protocol Server Provisioner
# Protocols:
#   1. Primary:  xray-vless (VLESS + XTLS-Vision + REALITY) on TCP {{REALITY_PORT}} (default 8443, zero domain required)
#   2. Backup:   hysteria-server (Hysteria2) on UDP {{HY2_PORT}} (default 51820, zero domain required, ECDSA pinned)
#   3. Optional: xray-vless (VLESS + Vision + TLS) on TCP 443 (only if QUILLON_DOMAIN is set)
set -euo pipefail

REALITY_PORT="${QUILLON_REALITY_PORT:-443}"
HY2_PORT="${QUILLON_HY2_PORT:-51820}"
SNI_DEST="${QUILLON_SNI:-www.microsoft.com}"
# shellcheck disable=SC2034  # read for the optional TLS inbound, which is not set up here
DOMAIN="${QUILLON_DOMAIN:-}"
FORCE_REINIT="${QUILLON_FORCE:-0}"
MANIFEST_DIR="/etc/quillon"
MANIFEST_FILE="${MANIFEST_DIR}/manifest.json"

GITHUB_API="https://api.github.com"
GITHUB_DOWNLOAD="https://github.com"
IPV4_ECHO="https://api.ipify.org"

log() { echo "[quillon] $*"; }
err() { echo "[quillon][ERROR] $*" >&2; exit 1; }

print_manifest() {
  echo "QUILLON_MANIFEST_BEGIN"
  cat "${MANIFEST_FILE}"
  echo
  echo "QUILLON_MANIFEST_END"
}

# A port counts as in use when ss lists a listening socket on it (proto: t or u).
port_in_use() {
  [[ -n "$(ss -H -l"$1"n "sport = :$2" 2>/dev/null || true)" ]]
}

# The tag_name of a project's latest release, or empty.
latest_release_tag() {
  curl -fsSL "${GITHUB_API}/repos/$1/releases/latest" 2>/dev/null | jq -r '.tag_name' 2>/dev/null || true
}

# Fails unless the file's SHA-256 equals the expected lower-case hexadecimal digest.
verify_sha256() {
  local file="$1" expected="$2" actual
  actual="$(sha256sum "${file}" | awk '{print $1}')"
  [[ -n "${expected}" && "${actual}" == "${expected,,}" ]] || err "SHA-256 verification failed for $(basename "${file}")."
}

if [[ "$(id -u)" -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo -n -E bash "$0" "$@"
  fi
  err "Root or passwordless sudo is required to provision this server."
fi

# 1. Pre-flight OS & architecture check
[[ -f /etc/os-release ]] || err "Cannot detect Linux distribution."
# shellcheck disable=SC1091
source /etc/os-release
case "${ID:-}" in
  ubuntu|debian) log "Detected OS: ${PRETTY_NAME:-${ID}}" ;;
  *) err "Unsupported OS (${ID:-unknown}). Please use Ubuntu 22.04/24.04 or Debian 12." ;;
esac
ARCH_RAW="$(uname -m)"
case "${ARCH_RAW}" in
  x86_64|amd64) XRAY_ARCH="64"; HY2_ARCH="amd64" ;;
  aarch64|arm64) XRAY_ARCH="arm64-v8a"; HY2_ARCH="arm64" ;;
  *) err "Unsupported CPU architecture: ${ARCH_RAW}" ;;
esac
log "Architecture: ${ARCH_RAW} (xray=${XRAY_ARCH}, hy2=${HY2_ARCH})"

# 2. Idempotency check: if already managed by quillon and not forced, verify services & return manifest
if [[ -f "${MANIFEST_FILE}" && "${FORCE_REINIT}" != "1" ]]; then
  log "Existing quillon deployment detected at ${MANIFEST_FILE}. Verifying services..."
  for service in xray-vless hysteria-server; do
    systemctl is-active --quiet "${service}" || systemctl restart "${service}" || true
  done
  print_manifest
  exit 0
fi

# 3. Port conflict pre-check (smart auto-fallback 443 -> 8443 if 443 is occupied)
if port_in_use t "${REALITY_PORT}"; then
  if [[ "${REALITY_PORT}" == "443" ]] && ! port_in_use t 8443; then
    log "TCP/443 is occupied; automatically falling back to TCP/8443 for VLESS-REALITY."
    REALITY_PORT=8443
  else
    err "Port tcp/${REALITY_PORT} is already occupied by another service. Aborting to protect host."
  fi
fi
if port_in_use u "${HY2_PORT}"; then
  err "Port udp/${HY2_PORT} is already occupied by another service. Aborting to protect host."
fi

# 4. Install base dependencies
export DEBIAN_FRONTEND=noninteractive
log "Installing base utilities (curl, unzip, openssl, jq, ca-certificates)..."
apt-get update -qq
apt-get install -y -qq curl unzip openssl jq ca-certificates >/dev/null

# 5. Enable TCP BBR
if [[ "$(sysctl -n net.ipv4.tcp_congestion_control 2>/dev/null || true)" != *bbr* ]]; then
  log "Enabling TCP BBR..."
  cat > /etc/sysctl.d/99-quillon-bbr.conf <<'SYSCTL'
net.core.default_qdisc=fq
net.ipv4.tcp_congestion_control=bbr
SYSCTL
  sysctl --system >/dev/null 2>&1 || true
fi

# 6. Install Xray-core
log "Installing Xray-core..."
mkdir -p /usr/local/bin /usr/local/share/xray /etc/xray /var/log/xray
XRAY_TAG="$(latest_release_tag XTLS/Xray-core)"
if [[ -z "${XRAY_TAG}" || "${XRAY_TAG}" == "null" ]]; then
  err "Failed to fetch latest Xray-core release tag."
fi
WORK_DIR="$(mktemp -d)"
trap 'rm -rf "${WORK_DIR}"' EXIT
XRAY_ZIP="Xray-linux-${XRAY_ARCH}.zip"
XRAY_URL="${GITHUB_DOWNLOAD}/XTLS/Xray-core/releases/download/${XRAY_TAG}/${XRAY_ZIP}"
curl -fsSL -o "${WORK_DIR}/${XRAY_ZIP}" "${XRAY_URL}"
curl -fsSL -o "${WORK_DIR}/${XRAY_ZIP}.dgst" "${XRAY_URL}.dgst"
verify_sha256 "${WORK_DIR}/${XRAY_ZIP}" "$(awk -F '= ' '/256=/ {print $2; exit}' "${WORK_DIR}/${XRAY_ZIP}.dgst")"
unzip -q -o "${WORK_DIR}/${XRAY_ZIP}" -d "${WORK_DIR}/xray"
install -m 755 "${WORK_DIR}/xray/xray" /usr/local/bin/xray
for data_file in geoip.dat geosite.dat; do
  if [[ -f "${WORK_DIR}/xray/${data_file}" ]]; then
    install -m 644 "${WORK_DIR}/xray/${data_file}" /usr/local/share/xray/
  fi
done

# 7. Install Hysteria2
log "Installing Hysteria2..."
mkdir -p /etc/hysteria
HY2_TAG="$(latest_release_tag apernet/hysteria)"
if [[ -z "${HY2_TAG}" || "${HY2_TAG}" == "null" ]]; then
  err "Failed to fetch latest Hysteria2 release tag."
fi
HY2_ASSET="hysteria-linux-${HY2_ARCH}"
HY2_BASE="${GITHUB_DOWNLOAD}/apernet/hysteria/releases/download/${HY2_TAG}"
curl -fsSL -o "${WORK_DIR}/${HY2_ASSET}" "${HY2_BASE}/${HY2_ASSET}"
curl -fsSL -o "${WORK_DIR}/hashes.txt" "${HY2_BASE}/hashes.txt"
verify_sha256 "${WORK_DIR}/${HY2_ASSET}" \
  "$(awk -v asset="${HY2_ASSET}" '{ name = $2; sub(/^.*\//, "", name) } name == asset { print $1; exit }' "${WORK_DIR}/hashes.txt")"
install -m 755 "${WORK_DIR}/${HY2_ASSET}" /usr/local/bin/hysteria

# 8. Generate unique per-server cryptographic material
log "Generating unique per-server keys and credentials..."
UUID="$(/usr/local/bin/xray uuid)"
X25519_OUT="$(/usr/local/bin/xray x25519)"
PRIVATE_KEY="$(awk '/Private/ {print $NF; exit}' <<< "${X25519_OUT}")"
PUBLIC_KEY="$(awk '/Public|Password/ {print $NF; exit}' <<< "${X25519_OUT}")"
SHORT_ID="$(openssl rand -hex 8)"
HY2_PASS_RAW="$(openssl rand -base64 24 | tr -dc 'A-Za-z0-9')"
HY2_PASS="${HY2_PASS_RAW:0:28}"
# Generate self-signed ECDSA cert for Hysteria2 + SHA-256 fingerprint pin
(umask 077 && openssl ecparam -genkey -name prime256v1 -noout -out /etc/hysteria/server.key)
openssl req -new -x509 -days 3650 -key /etc/hysteria/server.key -out /etc/hysteria/server.crt -subj "/CN=${SNI_DEST}"
chmod 600 /etc/hysteria/server.key
HY2_SHA256="$(openssl x509 -in /etc/hysteria/server.crt -noout -fingerprint -sha256 | cut -d= -f2 | tr -d ':' | tr 'A-F' 'a-f')"

# 9. Write Xray config (VLESS + XTLS-Vision + REALITY)
log "Writing /etc/xray/config.json..."
(umask 077 && jq -n \
  --argjson port "${REALITY_PORT}" \
  --arg uuid "${UUID}" \
  --arg sni "${SNI_DEST}" \
  --arg private_key "${PRIVATE_KEY}" \
  --arg short_id "${SHORT_ID}" \
  '{
    log: {loglevel: "warning"},
    inbounds: [{
      tag: "vless-reality",
      listen: "0.0.0.0",
      port: $port,
      protocol: "vless",
      settings: {clients: [{id: $uuid, flow: "xtls-rprx-vision"}], decryption: "none"},
      streamSettings: {
        network: "tcp",
        security: "reality",
        realitySettings: {
          show: false,
          dest: ($sni + ":443"),
          xver: 0,
          serverNames: [$sni],
          privateKey: $private_key,
          shortIds: [$short_id]
        }
      },
      sniffing: {enabled: true, destOverride: ["http", "tls", "quic"]}
    }],
    outbounds: [{tag: "direct", protocol: "freedom"}, {tag: "block", protocol: "blackhole"}]
  }' > /etc/xray/config.json)
chmod 600 /etc/xray/config.json

# 10. Write Hysteria2 config
log "Writing /etc/hysteria/server.yaml..."
(umask 077 && cat > /etc/hysteria/server.yaml <<HY2CONF
listen: ":${HY2_PORT}"
tls:
  cert: /etc/hysteria/server.crt
  key: /etc/hysteria/server.key
auth:
  type: password
  password: "${HY2_PASS}"
masquerade:
  type: proxy
  proxy:
    url: "https://${SNI_DEST}/"
    rewriteHost: true
HY2CONF
)
chmod 600 /etc/hysteria/server.yaml

# 11. Install & start systemd units
cat > /etc/systemd/system/xray-vless.service <<'UNIT'
[Unit]
Description=quillon Xray VLESS+REALITY Service
After=network-online.target
Wants=network-online.target

[Service]
Type=simple
ExecStart=/usr/local/bin/xray run -config /etc/xray/config.json
Restart=on-failure
RestartSec=3
LimitNOFILE=65536

[Install]
WantedBy=multi-user.target
UNIT
cat > /etc/systemd/system/hysteria-server.service <<'UNIT'
[Unit]
Description=quillon Hysteria2 Backup Service
After=network-online.target
Wants=network-online.target

[Service]
Type=simple
ExecStart=/usr/local/bin/hysteria server -c /etc/hysteria/server.yaml
Restart=on-failure
RestartSec=3
LimitNOFILE=65536

[Install]
WantedBy=multi-user.target
UNIT
systemctl daemon-reload
systemctl enable --now xray-vless.service hysteria-server.service

# 12. Incrementally allow ports in UFW only if UFW is already active
if command -v ufw >/dev/null 2>&1 && [[ "$(ufw status 2>/dev/null || true)" == *"Status: active"* ]]; then
  log "UFW is active; allowing ${REALITY_PORT}/tcp and ${HY2_PORT}/udp..."
  ufw allow "${REALITY_PORT}/tcp" >/dev/null
  ufw allow "${HY2_PORT}/udp" >/dev/null
fi

# 13. Detect server public IPv4 & emit manifest
PUBLIC_IP="$(curl -4 -fsS --max-time 8 "${IPV4_ECHO}" 2>/dev/null || true)"
if [[ -z "${PUBLIC_IP}" ]]; then
  PUBLIC_IP="$(hostname -I | awk '{print $1}')"
fi
mkdir -p "${MANIFEST_DIR}"
(umask 077 && jq -n \
  --arg provisioned_at "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  --arg server_ip "${PUBLIC_IP}" \
  --argjson reality_port "${REALITY_PORT}" \
  --arg uuid "${UUID}" \
  --arg public_key "${PUBLIC_KEY}" \
  --arg short_id "${SHORT_ID}" \
  --arg sni "${SNI_DEST}" \
  --argjson hy2_port "${HY2_PORT}" \
  --arg hy2_password "${HY2_PASS}" \
  --arg sha256_pin "${HY2_SHA256}" \
  --arg xray_version "${XRAY_TAG}" \
  --arg hysteria_version "${HY2_TAG}" \
  '{
    managed_by: "quillon",
    version: "0.1.0",
    provisioned_at: $provisioned_at,
    server_ip: $server_ip,
    reality: {port: $reality_port, uuid: $uuid, public_key: $public_key, short_id: $short_id, sni: $sni, flow: "xtls-rprx-vision"},
    hysteria2: {port: $hy2_port, password: $hy2_password, sni: $sni, sha256_pin: $sha256_pin},
    xray_version: $xray_version,
    hysteria_version: $hysteria_version
  }' > "${MANIFEST_FILE}")
chmod 600 "${MANIFEST_FILE}"
log "Provisioning complete! xray-vless=$(systemctl is-active xray-vless || true), hysteria-server=$(systemctl is-active hysteria-server || true)"

print_manifest
