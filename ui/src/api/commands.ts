// The command table that the page and the back end both follow: the name, the argument keys
// the page sends and the record that comes back.
import type {
  CoreDownloadProgress,
  AutostartState,
  DryRunBundle,
  EnvGuardStatus,
  EnvironmentSafety,
  HealthReport,
  IspLandingConfig,
  LeftBehind,
  LocalVpnDetection,
  LocalVpnQuickSetupInput,
  PortProbeResult,
  ProxyCoreStatus,
  RoutingMode,
  ServerProfile,
  ShieldStatus,
} from "./records";

type NoArgs = Record<string, never>;

export interface Commands {
  get_environment_safety: { args: NoArgs; result: EnvironmentSafety };
  detect_local_vpn: { args: NoArgs; result: LocalVpnDetection };
  setup_local_vpn_isp: { args: { input: LocalVpnQuickSetupInput }; result: ServerProfile };
  load_profile: { args: NoArgs; result: ServerProfile | null };
  save_profile: { args: { profile: ServerProfile }; result: ServerProfile };
  update_isp_landing: { args: { ispLanding: IspLandingConfig }; result: ServerProfile };
  clear_profile: { args: NoArgs; result: null };
  probe_server_port: { args: { host: string; port: number }; result: PortProbeResult };
  preview_dry_run_bundle: { args: { profile: ServerProfile; mode: RoutingMode }; result: DryRunBundle };
  get_shield_status: { args: NoArgs; result: ShieldStatus };
  get_left_behind: { args: NoArgs; result: LeftBehind | null };
  set_routing_mode: { args: { mode: RoutingMode }; result: ShieldStatus };
  set_terminal_proxy: { args: { enabled: boolean }; result: ShieldStatus };
  start_shield: { args: NoArgs; result: ShieldStatus };
  stop_shield: { args: NoArgs; result: ShieldStatus };
  emergency_restore_network: { args: NoArgs; result: ShieldStatus };
  get_env_guard_status: { args: NoArgs; result: EnvGuardStatus };
  apply_env_guard_now: { args: NoArgs; result: EnvGuardStatus };
  restore_env_guard: { args: NoArgs; result: EnvGuardStatus };
  run_health_check: { args: NoArgs; result: HealthReport };
  open_claude_ip_check_window: { args: NoArgs; result: null };
  reload_claude_ip_check_window: { args: NoArgs; result: null };
  take_tray_failure: { args: NoArgs; result: string | null };
  get_proxy_core_status: { args: NoArgs; result: ProxyCoreStatus };
  install_proxy_core: { args: NoArgs; result: ProxyCoreStatus };
  cancel_proxy_core_install: { args: NoArgs; result: CoreDownloadProgress };
  get_autostart: { args: NoArgs; result: AutostartState };
  set_autostart: { args: { enabled: boolean }; result: AutostartState };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandResult<C extends CommandName> = Commands[C]["result"];
