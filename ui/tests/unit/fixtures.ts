import type {
  DryRunBundle,
  EnvGuardStatus,
  EnvironmentSafety,
  LocalVpnDetection,
  ServerProfile,
  ShieldStatus,
} from "../../src/api/records";

export const SAFETY: EnvironmentSafety = {
  os: "linux",
  safe_mode: false,
  reason: "当前为独立运行环境，允许启动隔离 mihomo 内核并自动接管系统代理。",
  host_brindle_detected: false,
  mihomo_binary_found: true,
  mihomo_binary_path: "/usr/bin/mihomo",
  ssh_binary_found: false,
  app_data_dir: "/home/u/.local/share/quillon",
};

export const SAFE_SAFETY: EnvironmentSafety = { ...SAFETY, safe_mode: true, reason: "只读" };

export const PROFILE: ServerProfile = {
  relay_mode: "local_vpn",
  local_vpn: { kind: "local_proxy", protocol: "socks5", host: "127.0.0.1", port: 7897, process_name: null, label: null },
  label: "静态 ISP 护盾 (10.0.0.8)",
  server_ip: "127.0.0.1:7897",
  provisioned_at: "2026-01-02T03:04:05+00:00",
  reality: { port: 0, uuid: "", public_key: "", short_id: "", sni: "", flow: "" },
  hysteria2: { port: 0, password: "", sni: "", sha256_pin: "" },
  isp_landing: {
    enabled: true, protocol: "socks5", explicit_protocol: false, server: "10.0.0.8", port: 1080,
    username: null, password: null, scope: "ai_only",
  },
  routing_mode: "global",
  xray_version: null,
  hysteria_version: null,
};

export const SHIELD: ShieldStatus = {
  shield_active: false,
  mihomo_running: false,
  killswitch_active: false,
  sysproxy_active: false,
  relay_mode: "local_vpn",
  local_vpn_target: "127.0.0.1:7897",
  routing_mode: "rule",
  safe_mode: false,
  active_server_ip: "127.0.0.1:7897",
  active_isp_ip: "10.0.0.8",
  expected_egress_ip: "10.0.0.8",
  mixed_port: 17890,
  controller_port: 19090,
  last_message: "",
  sysproxy_followed: true,
  problems: [],
  chain_broken: false,
  terminal_proxy: "idle",
};

export const ACTIVE_SHIELD: ShieldStatus = {
  ...SHIELD,
  shield_active: true,
  mihomo_running: true,
  sysproxy_active: true,
  last_message: "防泄漏护盾已开启（静态 ISP 10.0.0.8 · socks5）· 系统代理已自动接管至 127.0.0.1:17890",
};

export const GUARD: EnvGuardStatus = {
  webrtc_protected: false,
  webrtc_browsers: [],
  current_timezone: "Asia/Shanghai",
  target_timezone: null,
  original_timezone: null,
  timezone_synced: false,
  has_backup: false,
  detail: "环境防护未启用",
  problems: [],
};

export const SYNCED_GUARD: EnvGuardStatus = {
  ...GUARD,
  webrtc_protected: true,
  webrtc_browsers: ["Chrome"],
  current_timezone: "America/Los_Angeles",
  target_timezone: "America/Los_Angeles",
  original_timezone: "Asia/Shanghai",
  timezone_synced: true,
  has_backup: true,
  detail: "已同步时区",
};

export const BUNDLE: DryRunBundle = {
  mihomo_config: "mixed-port: 17890\n",
  windows_firewall_script: "# a\n",
  macos_pf_anchor: "# b\n",
  server_install_script: "# c\n",
};

export const DETECTION: LocalVpnDetection = {
  detected: true,
  kind: "local_proxy",
  protocol: "http",
  host: "127.0.0.1",
  port: 7890,
  process_name: "clash",
  raw_system_proxy: null,
  tun_adapters: [],
  detail: "已检测到本机 VPN",
};
