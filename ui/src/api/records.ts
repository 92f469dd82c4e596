// The JSON records exchanged with the back end, field for field as it writes them.

export type RelayMode = "local_vpn" | "dedicated_vps";
export type RoutingMode = "rule" | "global";
export type ProxyProtocol = "socks5" | "http";
export type LocalVpnKind = "local_proxy" | "tun_passthrough";
export type IspScope = "ai_only" | "all_overseas";

export interface LocalVpnConfig {
  kind: LocalVpnKind;
  protocol: ProxyProtocol;
  host: string;
  port: number;
  process_name: string | null;
  label: string | null;
}

export interface IspLandingConfig {
  enabled: boolean;
  protocol: ProxyProtocol;
  explicit_protocol: boolean;
  server: string;
  port: number;
  username: string | null;
  password: string | null;
  scope: IspScope;
}

export interface RealityConfig {
  port: number;
  uuid: string;
  public_key: string;
  short_id: string;
  sni: string;
  flow: string;
}

export interface Hysteria2Config {
  port: number;
  password: string;
  sni: string;
  sha256_pin: string;
}

export interface ServerProfile {
  relay_mode: RelayMode;
  local_vpn: LocalVpnConfig | null;
  label: string;
  server_ip: string;
  provisioned_at: string;
  reality: RealityConfig;
  hysteria2: Hysteria2Config;
  isp_landing: IspLandingConfig | null;
  routing_mode: RoutingMode;
  xray_version: string | null;
  hysteria_version: string | null;
  /** Terminals and Claude Code follow the shield; a profile saved before the setting existed has it on. */
  terminal_proxy?: boolean;
}

export interface LocalVpnQuickSetupInput {
  isp_landing: IspLandingConfig;
  local_vpn: LocalVpnConfig | null;
  routing_mode: RoutingMode;
  label: string | null;
}

export interface EnvironmentSafety {
  os: string;
  safe_mode: boolean;
  reason: string;
  host_brindle_detected: boolean;
  mihomo_binary_found: boolean;
  mihomo_binary_path: string | null;
  ssh_binary_found: boolean;
  app_data_dir: string;
}

/** What a quillon that did not end cleanly left on the host; null from the back end when nothing was. */
export interface LeftBehind {
  /** The system proxy still points at 127.0.0.1:17890 and nothing listens there. */
  system_proxy: boolean;
  /** The backup of the user's own system proxy is still kept. */
  proxy_backup: boolean;
}

export interface ShieldStatus {
  shield_active: boolean;
  mihomo_running: boolean;
  killswitch_active: boolean;
  sysproxy_active: boolean;
  relay_mode: RelayMode;
  local_vpn_target: string | null;
  routing_mode: RoutingMode;
  safe_mode: boolean;
  active_server_ip: string | null;
  active_isp_ip: string | null;
  expected_egress_ip: string | null;
  mixed_port: number;
  controller_port: number;
  last_message: string;
  /** False on a desktop whose browsers may not read the system proxy at all. */
  sysproxy_followed: boolean;
  /** What did not work in the shield's last operation or in this call, as the user's sentences. */
  problems: string[];
  /** The last start's proof of the chain failed; the sentence naming the link is among `problems`. */
  chain_broken: boolean;
  /** Terminals and Claude Code: following the shield, turned off, failed to follow, or the shield is off. */
  terminal_proxy: TerminalProxyState;
}

export type TerminalProxyState = "on" | "off" | "failed" | "idle";

export interface DryRunBundle {
  mihomo_config: string;
  windows_firewall_script: string;
  macos_pf_anchor: string;
  server_install_script: string;
}

export interface EnvGuardStatus {
  webrtc_protected: boolean;
  webrtc_browsers: string[];
  current_timezone: string;
  target_timezone: string | null;
  original_timezone: string | null;
  timezone_synced: boolean;
  has_backup: boolean;
  detail: string;
  /** The guard's parts that did not work, each with what the user can do. */
  problems: string[];
}

export interface LocalVpnDetection {
  detected: boolean;
  kind: LocalVpnKind;
  protocol: ProxyProtocol;
  host: string;
  port: number;
  process_name: string | null;
  raw_system_proxy: string | null;
  tun_adapters: string[];
  detail: string;
}

export interface PortProbeResult {
  host: string;
  port: number;
  reachable: boolean;
  latency_ms: number | null;
  error: string | null;
}

export interface HealthProbe {
  id: string;
  name: string;
  status: string;
  detail: string;
  latency_ms: number | null;
}

export interface HealthReport {
  checked_at: string;
  overall: string;
  detected_ipv4: string | null;
  cloudflare_ip: string | null;
  cloudflare_loc: string | null;
  cloudflare_colo: string | null;
  expected_server_ip: string | null;
  relay_vps_ip: string | null;
  isp_chained: boolean;
  probes: HealthProbe[];
}

export interface CoreDownloadProgress {
  /** idle, listing, downloading, verifying, unpacking, checking, installing, done, failed, cancelled */
  phase: string;
  running: boolean;
  file: string;
  received_bytes: number;
  /** 0 while the length is not known. */
  expected_bytes: number;
  error: string;
}

export interface GeodataPresence {
  name: string;
  present: boolean;
}

export interface ProxyCoreStatus {
  installed: boolean;
  path: string | null;
  version: string | null;
  problem: string | null;
  geodata: GeodataPresence[];
  download: CoreDownloadProgress;
}

// Whether quillon starts when the user logs in (get_autostart, set_autostart).
export interface AutostartState {
  enabled: boolean;
}
