// The client API: one method per back-end command, each with its browser-preview answer.
import type { QuillonBridge } from "./bridge";
import type { CommandArgs, CommandName, CommandResult } from "./commands";
import type { IspLandingConfig, LocalVpnQuickSetupInput, RoutingMode, ServerProfile } from "./records";
import {
  PREVIEW_BUNDLE,
  PREVIEW_DETECTION,
  PREVIEW_ENV_GUARD,
  PREVIEW_SAFETY,
  PREVIEW_SHIELD,
  previewPortProbe,
  previewRefusal,
  previewShieldWithMode,
} from "./preview";
import { IP_CHECK_URL } from "../constants";

/** Opens an address in a new browser tab without giving it access to this page. */
export type BrowserOpener = (url: string) => void;

export function openInNewTab(url: string): void {
  window.open(url, "_blank", "noopener,noreferrer");
}

/**
 * The bridge itself failed and the back end's answer never came (the program ended or hangs). A
 * back-end error arrives as its own text; anything else the bridge rejects with is this.
 */
export class NoAnswer extends Error {
  constructor(readonly command: string, readonly cause: unknown) {
    super(`${command}: ${String(cause)}`);
  }
}

export function createClient(bridge: QuillonBridge | null, openInBrowser: BrowserOpener = openInNewTab) {
  const inShell = bridge !== null;

  function invoke<C extends CommandName>(command: C, args: CommandArgs<C>): Promise<CommandResult<C>> {
    if (!bridge) return Promise.reject(previewRefusal(command));
    return (bridge.invoke(command, args) as Promise<CommandResult<C>>).catch((caught: unknown) => {
      throw typeof caught === "string" ? caught : new NoAnswer(command, caught);
    });
  }

  function orPreview<C extends CommandName>(
    command: C,
    args: CommandArgs<C>,
    preview: () => CommandResult<C>,
  ): Promise<CommandResult<C>> {
    return inShell ? invoke(command, args) : Promise.resolve(preview());
  }

  const noArgs = {} as Record<string, never>;

  return {
    inShell,
    getEnvironmentSafety: () => orPreview("get_environment_safety", noArgs, () => PREVIEW_SAFETY),
    detectLocalVpn: () => orPreview("detect_local_vpn", noArgs, () => PREVIEW_DETECTION),
    setupLocalVpnIsp: (input: LocalVpnQuickSetupInput) => invoke("setup_local_vpn_isp", { input }),
    loadProfile: () => orPreview("load_profile", noArgs, () => null),
    saveProfile: (profile: ServerProfile) => orPreview("save_profile", { profile }, () => profile),
    updateIspLanding: (ispLanding: IspLandingConfig) => invoke("update_isp_landing", { ispLanding }),
    clearProfile: () => orPreview("clear_profile", noArgs, () => null),
    probeServerPort: (host: string, port: number) =>
      orPreview("probe_server_port", { host, port }, () => previewPortProbe(host, port)),
    previewDryRunBundle: (profile: ServerProfile, mode: RoutingMode) =>
      orPreview("preview_dry_run_bundle", { profile, mode }, () => PREVIEW_BUNDLE),
    getShieldStatus: () => orPreview("get_shield_status", noArgs, () => PREVIEW_SHIELD),
    getLeftBehind: () => orPreview("get_left_behind", noArgs, () => null),
    setRoutingMode: (mode: RoutingMode) =>
      orPreview("set_routing_mode", { mode }, () => previewShieldWithMode(mode)),
    setTerminalProxy: (enabled: boolean) =>
      orPreview("set_terminal_proxy", { enabled }, () => ({
        ...PREVIEW_SHIELD,
        terminal_proxy: enabled ? ("idle" as const) : ("off" as const),
      })),
    startShield: () => invoke("start_shield", noArgs),
    stopShield: () => invoke("stop_shield", noArgs),
    emergencyRestoreNetwork: () => invoke("emergency_restore_network", noArgs),
    getEnvGuardStatus: () => orPreview("get_env_guard_status", noArgs, () => PREVIEW_ENV_GUARD),
    applyEnvGuardNow: () => invoke("apply_env_guard_now", noArgs),
    restoreEnvGuard: () => invoke("restore_env_guard", noArgs),
    runHealthCheck: () => invoke("run_health_check", noArgs),
    getProxyCoreStatus: () => invoke("get_proxy_core_status", noArgs),
    installProxyCore: () => invoke("install_proxy_core", noArgs),
    cancelProxyCoreInstall: () => invoke("cancel_proxy_core_install", noArgs),
    openClaudeIpCheckWindow: () => openIpCheck("open_claude_ip_check_window"),
    reloadClaudeIpCheckWindow: () => openIpCheck("reload_claude_ip_check_window"),
    takeTrayFailure: () => orPreview("take_tray_failure", noArgs, () => null),
    getAutostart: () => orPreview("get_autostart", noArgs, () => ({ enabled: false })),
    setAutostart: (enabled: boolean) => invoke("set_autostart", { enabled }),
    openExternalUrl: (url: string): Promise<void> => {
      if (bridge) return bridge.openExternal(url);
      openInBrowser(url);
      return Promise.resolve();
    },
  };

  function openIpCheck(command: "open_claude_ip_check_window" | "reload_claude_ip_check_window"): Promise<null> {
    if (inShell) return invoke(command, noArgs);
    openInBrowser(IP_CHECK_URL);
    return Promise.resolve(null);
  }
}

export type ClientApi = ReturnType<typeof createClient>;
