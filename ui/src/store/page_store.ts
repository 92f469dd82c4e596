// The page store: everything the page shows, and every action that takes more than one call.
import { createStore } from "zustand/vanilla";
import { NoAnswer, type ClientApi } from "../api/client";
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
  /** The routing mode's switch is running. */
  switchingMode: boolean;
  banner: Banner | null;
  /** The banner of a call the back end never answered, and how to run that call again. */
  unanswered: Unanswered | null;
}

export interface Unanswered {
  banner: Banner;
  retry: () => Promise<unknown>;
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
  /** Opens (or reloads) the check-up window; a refusal shows in the banner. */
  showIpCheckWindow: (reload: boolean) => Promise<void>;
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
  switchingMode: false,
  banner: null,
  unanswered: null,
};

/** How often the page reads a running download's progress. */
export const CORE_PROGRESS_POLL_MS = 400;

export const NO_ANSWER_TEXT = "quillon 后台没有应答，操作未完成。请确认 quillon 仍在运行，然后点「重试」。";

/** The back end never answered: the bridge failed, not the command. */
export function isNoAnswer(caught: unknown): boolean {
  return caught instanceof NoAnswer;
}

/** A caught failure as the user reads it: the back end's error text, or the value as text. */
export function errorText(caught: unknown): string {
  return isNoAnswer(caught) ? NO_ANSWER_TEXT : String(caught);
}

/** The mode the shield renders: the running shield's, else the profile's, else rules. */
function modeOf(profile: ServerProfile, shield: ShieldStatus | null = null): RoutingMode {
  return shield?.routing_mode ?? profile.routing_mode ?? "rule";
}

/** The environment guard's sentence, added to a success banner once the guard has done something. */
function guardSuffix(guard: EnvGuardStatus | null): string {
  return guard && (guard.webrtc_protected || guard.timezone_synced) ? ` · ${guard.detail}` : "";
}

export const ROUTING_RULE_BANNER =
  "已切换为「规则模式（默认）」：国内与苹果直连，Claude 严锁静态 ISP，普通海外走本机 VPN 省流量。";
export const ROUTING_GLOBAL_BANNER = "已切换为「全局严格模式」：除局域网外，全部外部连接强制走静态 ISP 出口。";

export const CLEARED_BANNER = "已清除当前配置，可重新粘贴静态 ISP 快速开始。";

/** After a clear: what the clear could not undo is a warning. */
function clearedBanner(problems: readonly string[]): Banner {
  return problems.length > 0 ? outcome(CLEARED_BANNER, problems) : info(CLEARED_BANNER);
}

export function createPageStore(client: ClientApi) {
  return createStore<PageState>()((set, get) => {
    const guardOrCurrent = () => client.getEnvGuardStatus().catch(() => get().envGuard);
    const shieldOrCurrent = () => client.getShieldStatus().catch(() => get().shield);

    /** What the page shows of a saved profile: the shield and guard as they are now, and its rules. */
    async function readSaved(profile: ServerProfile, byShieldMode = false) {
      const shield = await client.getShieldStatus();
      const envGuard = await guardOrCurrent();
      const dryRunBundle = await client.previewDryRunBundle(profile, modeOf(profile, byShieldMode ? shield : null));
      return { shield, envGuard, dryRunBundle };
    }

    /**
     * After a failed step the back end may hold more than the page knows (a profile saved before a
     * start failed, a guard written halfway): read the records again so the page shows what is held.
     * A call that got no answer is not followed by more waits.
     */
    async function showFailure(caught: unknown, fields: Partial<PageFields>, retry: () => Promise<unknown>): Promise<void> {
      if (isNoAnswer(caught)) {
        const banner = error(errorText(caught));
        set({ ...fields, banner, unanswered: { banner, retry } });
        return;
      }
      const hadProfile = get().profile !== null;
      const [profile, shield, envGuard] = await Promise.all([
        client.loadProfile().catch(() => get().profile),
        shieldOrCurrent(),
        guardOrCurrent(),
      ]);
      const opened = !hadProfile && profile !== null;
      set({
        ...fields,
        profile,
        shield,
        envGuard,
        ...(profile === null ? { dryRunBundle: null } : {}),
        ...(opened ? { activeTab: "shield" as const } : {}),
        banner: error(errorText(caught)),
      });
      if (opened) {
        client.previewDryRunBundle(profile, modeOf(profile)).then(
          (dryRunBundle) => set({ dryRunBundle }),
          () => undefined,
        );
      }
    }

    /** The core file and its state, read again after a start or stop, which may have met the file gone or back. */
    async function rereadCore(): Promise<void> {
      const [safety, coreStatus] = await Promise.all([
        client.getEnvironmentSafety().catch(() => get().safety),
        client.getProxyCoreStatus().catch(() => get().coreStatus),
      ]);
      const found = safety?.mihomo_binary_found ?? false;
      set({ safety, coreStatus, ...(found ? { coreError: null } : {}) });
    }

    async function switchShield(on: boolean): Promise<void> {
      if (get().togglingShield) return;
      set({ togglingShield: true, banner: null });
      try {
        const status = on ? await client.startShield() : await client.stopShield();
        const reloaded = await client.loadProfile().catch(() => null);
        set({
          profile: reloaded ?? get().profile,
          shield: status,
          togglingShield: false,
          banner: outcome(status.last_message || (on ? "防泄漏护盾已启动" : "护盾已关闭"), status.problems),
        });
        await rereadCore();
      } catch (e) {
        await showFailure(e, { togglingShield: false }, () => switchShield(on));
        if (!isNoAnswer(e)) await rereadCore();
      }
    }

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
        const safety = get().safety;
        const starting = start && safety !== null && !safety.safe_mode;
        try {
          let profile = await client.setupLocalVpnIsp(input);
          let status = await client.getShieldStatus();
          const guard = await guardOrCurrent();
          if (starting) {
            status = await client.startShield();
            const reloaded = await client.loadProfile().catch(() => null);
            if (reloaded) profile = reloaded;
          }
          const bundle = await client.previewDryRunBundle(profile, modeOf(profile));
          const server = profile.isp_landing?.server ?? "";
          const text = starting
            ? status.last_message || `防泄漏护盾已开启（静态 ISP ${server}）`
            : `静态 ISP (${server}) 配置已保存`;
          set({
            profile,
            shield: status,
            envGuard: guard,
            dryRunBundle: bundle,
            togglingShield: false,
            activeTab: "shield",
            banner: outcome(text + guardSuffix(guard), [...(starting ? status.problems : []), ...(guard?.problems ?? [])]),
          });
          if (starting) await rereadCore();
          return true;
        } catch (e) {
          await showFailure(e, { togglingShield: false }, () => get().setupLocalVpnIsp(input, start));
          if (starting && !isNoAnswer(e)) await rereadCore();
          return false;
        }
      },

      importManualProfile: async (profile) => {
        if (get().savingProfile) return;
        set({ savingProfile: true });
        try {
          const saved = await client.saveProfile(profile);
          set({
            profile: saved,
            ...(await readSaved(saved)),
            activeTab: "shield",
            savingProfile: false,
            banner: success(`已导入配置档案：${saved.label}`),
          });
        } catch (e) {
          await showFailure(e, { savingProfile: false }, () => get().importManualProfile(profile));
        }
      },

      updateIspLanding: async (ispLanding) => {
        if (get().savingProfile) return;
        set({ savingProfile: true });
        try {
          const profile = await client.updateIspLanding(ispLanding);
          const read = await readSaved(profile, true);
          const landing = profile.isp_landing;
          const where = landing ? `${landing.server}:${landing.port}` : ":";
          const protocol = landing?.protocol?.toUpperCase() ?? "";
          set({
            profile,
            ...read,
            savingProfile: false,
            banner: outcome(
              `已更新静态 ISP (${where} · 自动识别为 ${protocol})${guardSuffix(read.envGuard)}`,
              read.envGuard?.problems ?? [],
            ),
          });
        } catch (e) {
          await showFailure(e, { savingProfile: false }, () => get().updateIspLanding(ispLanding));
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
            banner: clearedBanner(shield.problems),
          });
          void get().detectLocalVpn();
        } catch (e) {
          await showFailure(e, {}, () => get().unbindServer());
        }
      },

      setRoutingMode: async (mode) => {
        if (get().switchingMode) return;
        set({ switchingMode: true });
        try {
          const shield = await client.setRoutingMode(mode);
          const current = get().profile;
          const profile = current ? { ...current, routing_mode: mode } : null;
          set({ shield, profile });
          if (profile) set({ dryRunBundle: await client.previewDryRunBundle(profile, mode) });
          const text = mode === "rule" ? ROUTING_RULE_BANNER : ROUTING_GLOBAL_BANNER;
          set({ switchingMode: false, banner: shield.problems.length > 0 ? outcome(text, shield.problems) : info(text) });
        } catch (e) {
          await showFailure(e, { switchingMode: false }, () => get().setRoutingMode(mode));
        }
      },

      setTerminalProxy: async (enabled) => {
        try {
          const shield = await client.setTerminalProxy(enabled);
          const current = get().profile;
          set({ shield, profile: current ? { ...current, terminal_proxy: enabled } : null });
          if (shield.problems.length > 0) set({ banner: outcome(shield.last_message, shield.problems) });
        } catch (e) {
          await showFailure(e, {}, () => get().setTerminalProxy(enabled));
        }
      },

      toggleShield: switchShield,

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
            banner: outcome(status.last_message || "已执行网络恢复并还原原有系统代理、时区与 WebRTC。", status.problems),
          });
        } catch (e) {
          await showFailure(e, { togglingShield: false }, () => get().emergencyRestore());
        }
      },

      applyEnvGuardNow: () => runGuardAction(() => client.applyEnvGuardNow(), () => get().applyEnvGuardNow()),
      restoreEnvGuard: () => runGuardAction(() => client.restoreEnvGuard(), () => get().restoreEnvGuard()),

      runHealthCheck: async () => {
        if (get().checkingHealth) return;
        set({ checkingHealth: true, banner: null });
        try {
          const healthReport = await client.runHealthCheck();
          set({ healthReport, checkingHealth: false });
        } catch (e) {
          const banner = error(`原生体检执行失败：${errorText(e)}`);
          const unanswered = isNoAnswer(e) ? { banner, retry: () => get().runHealthCheck() } : null;
          set({ checkingHealth: false, banner, unanswered });
        }
      },

      probeCurrentServerPort: async () => {
        const target = get().profile?.local_vpn;
        if (!target) return;
        try {
          set({ portProbe: await client.probeServerPort(target.host, target.port) });
        } catch (e) {
          set({ banner: error(`测试本机 VPN 端口失败：${errorText(e)}`) });
        }
      },

      showIpCheckWindow: async (reload) => {
        try {
          await (reload ? client.reloadClaudeIpCheckWindow() : client.openClaudeIpCheckWindow());
        } catch (e) {
          set({ banner: error(`${reload ? "刷新" : "打开"}检测视窗失败：${errorText(e)}`) });
        }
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
          const autostart = isNoAnswer(e) ? get().autostart : await client.getAutostart().catch(() => get().autostart);
          set({ autostart, switchingAutostart: false, banner: error(errorText(e)) });
        }
      },
    };

    async function runGuardAction(call: () => Promise<EnvGuardStatus>, retry: () => Promise<void>): Promise<void> {
      if (get().updatingEnvGuard) return;
      set({ updatingEnvGuard: true, banner: null });
      try {
        const envGuard = await call();
        set({ envGuard, updatingEnvGuard: false, banner: outcome(envGuard.detail, envGuard.problems) });
      } catch (e) {
        await showFailure(e, { updatingEnvGuard: false }, retry);
      }
    }
  });
}

export type PageStore = ReturnType<typeof createPageStore>;
