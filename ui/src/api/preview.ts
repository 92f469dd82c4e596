// The answers of browser preview, where no desktop shell stands behind the page. They let every
// screen be seen; nothing here can change the host.
import type {
  DryRunBundle,
  EnvGuardStatus,
  EnvironmentSafety,
  LocalVpnDetection,
  PortProbeResult,
  RoutingMode,
  ShieldStatus,
} from "./records";
import { CONTROLLER_PORT, MIXED_PORT } from "../constants";

export const PREVIEW_SAFETY: EnvironmentSafety = {
  os: "browser-preview",
  safe_mode: true,
  reason: "当前为纯浏览器前端预览，未运行在 quillon 桌面外壳内：所有网络操作均已锁定为只读。",
  host_brindle_detected: false,
  mihomo_binary_found: false,
  mihomo_binary_path: null,
  ssh_binary_found: false,
  app_data_dir: "(browser-preview)",
};

export const PREVIEW_DETECTION: LocalVpnDetection = {
  detected: false,
  kind: "local_proxy",
  protocol: "socks5",
  host: "127.0.0.1",
  port: 7892,
  process_name: null,
  raw_system_proxy: null,
  tun_adapters: [],
  detail: "浏览器预览模式无法扫描本机 VPN 端口",
};

export const PREVIEW_SHIELD: ShieldStatus = {
  shield_active: false,
  mihomo_running: false,
  killswitch_active: false,
  sysproxy_active: false,
  relay_mode: "local_vpn",
  local_vpn_target: null,
  routing_mode: "rule",
  safe_mode: true,
  active_server_ip: null,
  active_isp_ip: null,
  expected_egress_ip: null,
  mixed_port: MIXED_PORT,
  controller_port: CONTROLLER_PORT,
  last_message: "浏览器预览模式（只读）",
  sysproxy_followed: true,
  problems: [],
  chain_broken: false,
  terminal_proxy: "idle",
};

export const PREVIEW_ENV_GUARD: EnvGuardStatus = {
  webrtc_protected: false,
  webrtc_browsers: [],
  current_timezone: "America/Los_Angeles",
  target_timezone: null,
  original_timezone: null,
  timezone_synced: false,
  has_backup: false,
  detail: "浏览器预览模式（只读）",
  problems: [],
};

const PREVIEW_BUNDLE_NOTE = "# 浏览器预览模式：实时生成的规则预览仅在 quillon 桌面客户端中可用。";

export const PREVIEW_BUNDLE: DryRunBundle = {
  mihomo_config: PREVIEW_BUNDLE_NOTE,
  windows_firewall_script: PREVIEW_BUNDLE_NOTE,
  macos_pf_anchor: PREVIEW_BUNDLE_NOTE,
  server_install_script: PREVIEW_BUNDLE_NOTE,
};

export function previewPortProbe(host: string, port: number): PortProbeResult {
  return { host, port, reachable: false, latency_ms: null, error: "浏览器预览模式无法发起原生 TCP 探针" };
}

export function previewShieldWithMode(mode: RoutingMode): ShieldStatus {
  return { ...PREVIEW_SHIELD, routing_mode: mode };
}

/** The rejection of a command that only the desktop program can carry out. */
export function previewRefusal(command: string): string {
  return `浏览器预览模式无法执行此操作（${command}），请在 quillon 桌面客户端中使用。`;
}
