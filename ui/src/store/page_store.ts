// The page store: everything the page shows, and every action that takes more than one call.
import { createStore } from "zustand/vanilla";
import type { ClientApi } from "../api/client";
import type {
  AutostartState,
  CoreDownloadProgress,
  DryRunBundle,
  EnvGuardStatus,
  EnvironmentSafety,
  HealthReport,
  IspLandingConfig,
  LocalVpnDetection,
  LocalVpnQuickSetupInput,
  PortProbeResult,
  ProxyCoreStatus,
  RoutingMode,
  ServerProfile,
  ShieldStatus,
} from "../api/records";
import { type Banner, error, info, outcome, success } from "./banner";

export type { Banner, BannerKind } from "./banner";
export type TabId = "connect" | "shield" | "check" | "templates";

export interface PageFields {
  activeTab: TabId;
  /** The start-up reads are running (first start or a retry). */
  startingUp: boolean;
  /** Why the start-up reads failed; the page offers a retry instead of its views. */
  startupError: string | null;
  safety: EnvironmentSafety | null;
  profile: ServerProfile | null;
  shield: ShieldStatus | null;
  envGuard: EnvGuardStatus | null;
  detectedVpn: LocalVpnDetection | null;
  detectingVpn: boolean;
  dryRunBundle: DryRunBundle | null;
  healthReport: HealthReport | null;
  portProbe: PortProbeResult | null;
  checkingHealth: boolean;
  togglingShield: boolean;
  updatingEnvGuard: boolean;
  /** A profile save (sync code import or ISP change) is running. */
  savingProfile: boolean;
  /** The proxy core's download: running, where it stands, and why the last one failed. */
  coreInstalling: boolean;
  coreProgress: CoreDownloadProgress | null;
  coreError: string | null;
  coreStatus: ProxyCoreStatus | null;
  /** Whether quillon starts at log-in; null until read (or when it cannot be read). */
  autostart: AutostartState | null;
  switchingAutostart: boolean;
  banner: Banner | null;
}

export interface PageActions {
  setActiveTab: (tab: TabId) => void;
  clearBanner: () => void;
  bootstrap: () => Promise<void>;
  detectLocalVpn: () => Promise<LocalVpnDetection | null>;
  setupLocalVpnIsp: (input: LocalVpnQuickSetupInput, start?: boolean) => Promise<boolean>;
  importManualProfile: (profile: ServerProfile) => Promise<void>;
  updateIspLanding: (ispLanding: IspLandingConfig) => Promise<void>;
  unbindServer: () => Promise<void>;
  setRoutingMode: (mode: RoutingMode) => Promise<void>;
  setTerminalProxy: (enabled: boolean) => Promise<void>;
  toggleShield: (on: boolean) => Promise<void>;
  emergencyRestore: () => Promise<void>;
  applyEnvGuardNow: () => Promise<void>;
  restoreEnvGuard: () => Promise<void>;
  runHealthCheck: () => Promise<void>;
  probeCurrentServerPort: () => Promise<void>;
  installProxyCore: () => Promise<void>;
  cancelProxyCoreInstall: () => Promise<void>;
  setAutostart: (enabled: boolean) => Promise<void>;
}

export type PageState = PageFields & PageActions;

export const INITIAL_FIELDS: PageFields = {
  activeTab: "connect",
  startingUp: false,
  startupError: null,
  safety: null,
  profile: null,
  shield: null,
  envGuard: null,
  detectedVpn: null,
  detectingVpn: false,
  dryRunBundle: null,
  healthReport: null,
  portProbe: null,
  checkingHealth: false,
  togglingShield: false,
  updatingEnvGuard: false,
  savingProfile: false,
  coreInstalling: false,
  coreProgress: null,
  coreError: null,
  coreStatus: null,
  autostart: null,
  switchingAutostart: false,
  banner: null,
};

/** How often the page reads a running download's progress. */
export const CORE_PROGRESS_POLL_MS = 400;

/** A caught failure as the user reads it: the back end's error text, or the value as text. */
export function errorText(caught: unknown): string {
  return String(caught);
}

function modeOf(profile: ServerProfile): RoutingMode {
  return profile.routing_mode ?? "rule";
}

/** The environment guard's sentence, added to a success banner once the guard has done something. */
function guardSuffix(guard: EnvGuardStatus | null): string {
  return guard && (guard.webrtc_protected || guard.timezone_synced) ? ` · ${guard.detail}` : "";
}

export const ROUTING_RULE_BANNER =
  "已切换为「规则模式（默认）」：国内与苹果直连，Claude 严锁静态 ISP，普通海外走本机 VPN 省流量。";
export const ROUTING_GLOBAL_BANNER = "已切换为「全局严格模式」：除局域网外，全部外部连接优先走静态 ISP 出口。";

export function createPageStore(client: ClientApi) {
  return createStore<PageState>()((set, get) => {
    const guardOrCurrent = () => client.getEnvGuardStatus().catch(() => get().envGuard);
    const shieldOrCurrent = () => client.getShieldStatus().catch(() => get().shield);

    return {
      ...INITIAL_FIELDS,

      setActiveTab: (tab) => set({ activeTab: tab }),

      clearBanner: () => set({ banner: null }),

      bootstrap: async () => {
        if (get().startingUp) return;
        set({ startingUp: true });
        let profile: ServerProfile | null;
        try {
          // The guard's status is read off the program's event loop, the longest way round: it goes first.
          const [envGuard, safety, loaded, shield] = await Promise.all([
            client.getEnvGuardStatus(),
            client.getEnvironmentSafety(),
            client.loadProfile(),
            client.getShieldStatus(),
          ]);
          profile = loaded;
          set({
            safety,
            profile,
            shield,
            envGuard,
            activeTab: profile ? "shield" : "connect",
            startingUp: false,
            startupError: null,
          });
        } catch (e) {
          // Without these records the page cannot tell what the host allows: no view is shown,
          // and no safe mode is assumed, until a retry reads them.
          set({ startingUp: false, startupError: `初始化状态失败：${errorText(e)}` });
          return;
        }
        if (profile) {
          client.previewDryRunBundle(profile, modeOf(profile)).then(
            (dryRunBundle) => set({ dryRunBundle }),
            () => undefined,
          );
        }
        void get().detectLocalVpn();
        client.getAutostart().then(
          (autostart) => set({ autostart }),
          () => undefined,
        );
      },

      detectLocalVpn: async () => {
        set({ detectingVpn: true });
        try {
          const detectedVpn = await client.detectLocalVpn();
          set({ detectedVpn, detectingVpn: false });
          return detectedVpn;
        } catch (e) {
          set({ detectingVpn: false, banner: error(`扫描本机 VPN 失败：${errorText(e)}`) });
          return null;
        }
      },

      setupLocalVpnIsp: async (input, start = false) => {
        if (get().togglingShield) return false;
        set({ togglingShield: true, banner: null });
        try {
          let profile = await client.setupLocalVpnIsp(input);
          let status = await client.getShieldStatus();
          const guard = await guardOrCurrent();
          const safety = get().safety;
          const started = start && safety !== null && !safety.safe_mode;
          if (started) {
            status = await client.startShield();
            const reloaded = await client.loadProfile().catch(() => null);
            if (reloaded) profile = reloaded;
          }
          const bundle = await client.previewDryRunBundle(profile, modeOf(profile));
          const server = profile.isp_landing?.server ?? "";
          const text = started
            ? status.last_message || `防泄漏护盾已开启（静态 ISP ${server}）`
            : `静态 ISP (${server}) 配置已保存`;
          set({
            profile,
            shield: status,
            envGuard: guard,
            dryRunBundle: bundle,
            togglingShield: false,
            activeTab: "shield",
            banner: outcome(text + guardSuffix(guard)),
          });
          return true;
        } catch (e) {
          const shield = await shieldOrCurrent();
          set({ shield, togglingShield: false, banner: error(errorText(e)) });
          return false;
        }
      },

      importManualProfile: async (profile) => {
        if (get().savingProfile) return;
        set({ savingProfile: true });
        try {
          const saved = await client.saveProfile(profile);
          const shield = await client.getShieldStatus();
          const envGuard = await guardOrCurrent();
          const dryRunBundle = await client.previewDryRunBundle(saved, modeOf(saved));
          set({
            profile: saved,
            shield,
            envGuard,
            dryRunBundle,
            activeTab: "shield",
            savingProfile: false,
            banner: success(`已导入配置档案：${saved.label}`),
          });
        } catch (e) {
          set({ savingProfile: false, banner: error(errorText(e)) });
        }
      },

      updateIspLanding: async (ispLanding) => {
        if (get().savingProfile) return;
        set({ savingProfile: true });
        try {
          const profile = await client.updateIspLanding(ispLanding);
          const shield = await client.getShieldStatus();
          const envGuard = await guardOrCurrent();
          const mode = shield.routing_mode ?? profile.routing_mode ?? "rule";
          const dryRunBundle = await client.previewDryRunBundle(profile, mode);
          const landing = profile.isp_landing;
          const where = landing ? `${landing.server}:${landing.port}` : ":";
          const protocol = landing?.protocol?.toUpperCase() ?? "";
          set({
            profile,
            shield,
            envGuard,
            dryRunBundle,
            savingProfile: false,
            banner: outcome(`已更新静态 ISP (${where} · 自动识别为 ${protocol})${guardSuffix(envGuard)}`),
          });
        } catch (e) {
          set({ savingProfile: false, banner: error(errorText(e)) });
        }
      },

      unbindServer: async () => {
        try {
          await client.clearProfile();
          const shield = await client.getShieldStatus();
          set({
            profile: null,
            shield,
            dryRunBundle: null,
            portProbe: null,
            activeTab: "connect",
            banner: info("已清除当前配置，可重新粘贴静态 ISP 快速开始。"),
          });
          void get().detectLocalVpn();
        } catch (e) {
          set({ banner: error(errorText(e)) });
        }
      },

      setRoutingMode: async (mode) => {
        try {
          const shield = await client.setRoutingMode(mode);
          const current = get().profile;
          const profile = current ? { ...current, routing_mode: mode } : null;
          set({ shield, profile });
          if (profile) set({ dryRunBundle: await client.previewDryRunBundle(profile, mode) });
          set({ banner: info(mode === "rule" ? ROUTING_RULE_BANNER : ROUTING_GLOBAL_BANNER) });
        } catch (e) {
          set({ banner: error(errorText(e)) });
        }
      },

      setTerminalProxy: async (enabled) => {
        try {
          const shield = await client.setTerminalProxy(enabled);
          const current = get().profile;
          set({ shield, profile: current ? { ...current, terminal_proxy: enabled } : null });
        } catch (e) {
          set({ banner: error(errorText(e)) });
        }
      },

      toggleShield: async (on) => {
        if (get().togglingShield) return;
        set({ togglingShield: true, banner: null });
        try {
          const status = on ? await client.startShield() : await client.stopShield();
          const reloaded = await client.loadProfile().catch(() => null);
          set({
            profile: reloaded ?? get().profile,
            shield: status,
            togglingShield: false,
            banner: outcome(status.last_message || (on ? "防泄漏护盾已启动" : "护盾已关闭")),
          });
        } catch (e) {
          const shield = await shieldOrCurrent();
          set({ shield, togglingShield: false, banner: error(errorText(e)) });
        }
      },

      emergencyRestore: async () => {
        if (get().togglingShield) return;
        set({ togglingShield: true, banner: null });
        try {
          const status = await client.emergencyRestoreNetwork();
          const envGuard = await guardOrCurrent();
          set({
            shield: status,
            envGuard,
            togglingShield: false,
            banner: outcome(status.last_message || "已执行网络恢复并还原原有系统代理、时区与 WebRTC。"),
          });
        } catch (e) {
          set({ togglingShield: false, banner: error(errorText(e)) });
        }
      },

      applyEnvGuardNow: () => runGuardAction(() => client.applyEnvGuardNow()),
      restoreEnvGuard: () => runGuardAction(() => client.restoreEnvGuard()),

      runHealthCheck: async () => {
        if (get().checkingHealth) return;
        set({ checkingHealth: true, banner: null });
        try {
          const healthReport = await client.runHealthCheck();
          set({ healthReport, checkingHealth: false });
        } catch (e) {
          set({ checkingHealth: false, banner: error(`原生体检执行失败：${errorText(e)}`) });
        }
      },

      probeCurrentServerPort: async () => {
        const target = get().profile?.local_vpn;
        if (!target) return;
        set({ portProbe: await client.probeServerPort(target.host, target.port) });
      },

      installProxyCore: async () => {
        if (get().coreInstalling) return;
        set({ coreInstalling: true, coreError: null, coreProgress: null });
        const poll = setInterval(() => {
          client.getProxyCoreStatus().then(
            (status) => {
              if (get().coreInstalling) set({ coreProgress: status.download });
            },
            () => undefined,
          );
        }, CORE_PROGRESS_POLL_MS);
        try {
          const coreStatus = await client.installProxyCore();
          const safety = await client.getEnvironmentSafety().catch(() => get().safety);
          set({
            coreStatus,
            safety,
            coreInstalling: false,
            coreProgress: coreStatus.download,
            banner: success(`mihomo 内核已下载并校验通过（${coreStatus.version ?? "版本未知"}）`),
          });
        } catch (e) {
          set({ coreInstalling: false, coreProgress: null, coreError: errorText(e) });
        } finally {
          clearInterval(poll);
        }
      },

      cancelProxyCoreInstall: async () => {
        try {
          await client.cancelProxyCoreInstall();
        } catch (e) {
          set({ coreError: errorText(e) });
        }
      },

      setAutostart: async (enabled) => {
        if (get().switchingAutostart) return;
        set({ switchingAutostart: true, banner: null });
        try {
          const autostart = await client.setAutostart(enabled);
          set({
            autostart,
            switchingAutostart: false,
            banner: success(autostart.enabled ? "已开启登录后自动启动 quillon" : "已关闭登录后自动启动"),
          });
        } catch (e) {
          const autostart = await client.getAutostart().catch(() => get().autostart);
          set({ autostart, switchingAutostart: false, banner: error(errorText(e)) });
        }
      },
    };

    async function runGuardAction(call: () => Promise<EnvGuardStatus>): Promise<void> {
      if (get().updatingEnvGuard) return;
      set({ updatingEnvGuard: true, banner: null });
      try {
        const envGuard = await call();
        set({ envGuard, updatingEnvGuard: false, banner: outcome(envGuard.detail) });
      } catch (e) {
        set({ updatingEnvGuard: false, banner: error(errorText(e)) });
      }
    }
  });
}

export type PageStore = ReturnType<typeof createPageStore>;
