import { describe, expect, it } from "vitest";
import { createClient } from "../../src/api/client";
import type { LocalVpnQuickSetupInput } from "../../src/api/records";
import {
  CLEARED_BANNER,
  createPageStore,
  INITIAL_FIELDS,
  NO_ANSWER_TEXT,
  type PageFields,
  type PageState,
  ROUTING_GLOBAL_BANNER,
} from "../../src/store/page_store";
import { deferred, fakeBridge, Rejection, type Answer } from "./fake_bridge";
import { ACTIVE_SHIELD, BUNDLE, DETECTION, GUARD, PROFILE, SAFE_SAFETY, SAFETY, SHIELD, SYNCED_GUARD } from "./fixtures";

function setup(answers: Record<string, Answer>, fields: Partial<PageFields> = {}) {
  const bridge = fakeBridge(answers);
  const store = createPageStore(createClient(bridge, () => undefined));
  store.setState(fields);
  return { bridge, store, state: () => store.getState() };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const INPUT: LocalVpnQuickSetupInput = {
  isp_landing: PROFILE.isp_landing!,
  local_vpn: null,
  routing_mode: "rule",
  label: null,
};

describe("bootstrap", () => {
  it("asks for the four records at once, then previews the profile's mode and scans", async () => {
    const safety = deferred<unknown>();
    const { bridge, store, state } = setup({
      get_environment_safety: () => safety.promise,
      load_profile: PROFILE,
      get_shield_status: SHIELD,
      get_env_guard_status: GUARD,
      preview_dry_run_bundle: BUNDLE,
      detect_local_vpn: DETECTION,
    });
    const done = store.getState().bootstrap();
    await settle();
    expect(bridge.commands()).toEqual(["get_env_guard_status", "get_environment_safety", "load_profile", "get_shield_status"]);
    safety.resolve(SAFETY);
    await done;
    await settle();
    expect(bridge.commands().slice(4)).toEqual(["preview_dry_run_bundle", "detect_local_vpn", "get_autostart"]);
    expect(bridge.calls[4].args).toEqual({ profile: PROFILE, mode: "global" });
    expect(state()).toMatchObject({
      safety: SAFETY, profile: PROFILE, shield: SHIELD, envGuard: GUARD, activeTab: "shield",
      dryRunBundle: BUNDLE, detectedVpn: DETECTION, detectingVpn: false, banner: null,
    });
  });

  it("opens quick setup without a profile and previews nothing", async () => {
    const { bridge, state } = setup({
      get_environment_safety: SAFETY, load_profile: null, get_shield_status: SHIELD,
      get_env_guard_status: GUARD, detect_local_vpn: DETECTION,
    });
    await state().bootstrap();
    await settle();
    expect(bridge.commands()).not.toContain("preview_dry_run_bundle");
    expect(bridge.commands()).toContain("detect_local_vpn");
    expect(state().activeTab).toBe("connect");
  });

  it("ignores a failed preview", async () => {
    const { state } = setup({
      get_environment_safety: SAFETY, load_profile: PROFILE, get_shield_status: SHIELD,
      get_env_guard_status: GUARD, preview_dry_run_bundle: new Rejection("渲染失败"), detect_local_vpn: DETECTION,
    });
    await state().bootstrap();
    await settle();
    expect(state().banner).toBeNull();
    expect(state().dryRunBundle).toBeNull();
    expect(state().profile).toEqual(PROFILE);
  });

  const reads = {
    get_environment_safety: SAFETY, load_profile: PROFILE, get_shield_status: SHIELD,
    get_env_guard_status: GUARD, preview_dry_run_bundle: BUNDLE, detect_local_vpn: DETECTION,
  };

  it.each([
    ["get_environment_safety", "读取环境安全报告失败"],
    ["load_profile", "配置档案 profile.json 已损坏：unexpected end of input"],
    ["get_shield_status", "状态锁异常"],
    ["get_env_guard_status", "读取时区失败"],
  ])("offers a retry instead of the views when %s fails, and assumes no safe mode", async (command, text) => {
    const { bridge, state } = setup({ ...reads, [command]: new Rejection(text) });
    await state().bootstrap();
    await settle();
    expect(state()).toMatchObject({
      startupError: `初始化状态失败：${text}`, startingUp: false, banner: null,
      safety: null, profile: null, shield: null, activeTab: "connect",
    });
    expect(bridge.commands()).not.toContain("detect_local_vpn");
  });

  it("opens the page when a retry reads everything", async () => {
    const profiles = [new Rejection("配置档案 profile.json 已损坏"), PROFILE];
    const { bridge, state } = setup({ ...reads, load_profile: () => profiles.shift() });
    await state().bootstrap();
    expect(state().startupError).toBe("初始化状态失败：配置档案 profile.json 已损坏");
    await state().bootstrap();
    await settle();
    expect(state()).toMatchObject({ startupError: null, safety: SAFETY, profile: PROFILE, activeTab: "shield" });
    expect(bridge.commands()).toContain("detect_local_vpn");
  });

  it("keeps the failure shown while the retry runs", async () => {
    const gate = deferred<unknown>();
    const { state } = setup({ ...reads, get_environment_safety: () => gate.promise }, { startupError: "初始化状态失败：x" });
    const done = state().bootstrap();
    expect(state()).toMatchObject({ startingUp: true, startupError: "初始化状态失败：x" });
    gate.resolve(SAFETY);
    await done;
    expect(state()).toMatchObject({ startingUp: false, startupError: null });
  });
});

describe("detectLocalVpn", () => {
  it("stores the detection and answers it", async () => {
    const { state } = setup({ detect_local_vpn: DETECTION });
    expect(await state().detectLocalVpn()).toEqual(DETECTION);
    expect(state()).toMatchObject({ detectedVpn: DETECTION, detectingVpn: false });
  });

  it("clears the busy flag and reports a failed scan", async () => {
    const { state } = setup({ detect_local_vpn: new Rejection("worker ended") }, { detectedVpn: DETECTION });
    expect(await state().detectLocalVpn()).toBeNull();
    expect(state()).toMatchObject({
      detectedVpn: DETECTION, detectingVpn: false, banner: { kind: "error", text: "扫描本机 VPN 失败：worker ended" },
    });
  });
});

describe("setupLocalVpnIsp", () => {
  const saved = { ...PROFILE, routing_mode: "rule" as const };
  const reloaded = { ...saved, label: "reloaded" };
  const answers = () => ({
    setup_local_vpn_isp: saved,
    get_shield_status: SHIELD,
    get_env_guard_status: SYNCED_GUARD,
    start_shield: ACTIVE_SHIELD,
    load_profile: reloaded,
    preview_dry_run_bundle: BUNDLE,
  });

  it("saves, starts the shield and previews the profile that start saved back", async () => {
    const { bridge, state } = setup(answers(), { safety: SAFETY, banner: { kind: "info", text: "old" } });
    expect(await state().setupLocalVpnIsp(INPUT, true)).toBe(true);
    expect(bridge.commands()).toEqual([
      "setup_local_vpn_isp", "get_shield_status", "get_env_guard_status", "start_shield", "load_profile", "preview_dry_run_bundle",
      "get_environment_safety", "get_proxy_core_status",
    ]);
    expect(bridge.calls[0].args).toEqual({ input: INPUT });
    expect(bridge.calls[5].args).toEqual({ profile: reloaded, mode: "rule" });
    expect(state()).toMatchObject({
      profile: reloaded, shield: ACTIVE_SHIELD, envGuard: SYNCED_GUARD, dryRunBundle: BUNDLE,
      togglingShield: false, activeTab: "shield",
      banner: { kind: "success", text: `${ACTIVE_SHIELD.last_message} · 已同步时区` },
    });
  });

  it.each([
    ["safe mode", SAFE_SAFETY],
    ["no safety record yet", null],
  ])("only saves in %s", async (_, safety) => {
    const { bridge, state } = setup(answers(), { safety });
    expect(await state().setupLocalVpnIsp(INPUT, true)).toBe(true);
    expect(bridge.commands()).not.toContain("start_shield");
    expect(state().banner).toEqual({ kind: "success", text: "静态 ISP (10.0.0.8) 配置已保存 · 已同步时区" });
    expect(state().profile).toEqual(saved);
  });

  it("does not start unless asked", async () => {
    const { bridge, state } = setup(answers(), { safety: SAFETY });
    await state().setupLocalVpnIsp(INPUT);
    expect(bridge.commands()).not.toContain("start_shield");
  });

  it("names the ISP when the started shield has no message, and keeps the profile when the reload fails", async () => {
    const { state } = setup(
      { ...answers(), start_shield: { ...ACTIVE_SHIELD, last_message: "" }, load_profile: new Rejection("x"), get_env_guard_status: GUARD },
      { safety: SAFETY },
    );
    await state().setupLocalVpnIsp(INPUT, true);
    expect(state().banner).toEqual({ kind: "success", text: "防泄漏护盾已开启（静态 ISP 10.0.0.8）" });
    expect(state().profile).toEqual(saved);
  });

  it("keeps the current guard status when reading it fails", async () => {
    const { state } = setup({ ...answers(), get_env_guard_status: new Rejection("x") }, { safety: SAFE_SAFETY, envGuard: SYNCED_GUARD });
    await state().setupLocalVpnIsp(INPUT, true);
    expect(state().envGuard).toEqual(SYNCED_GUARD);
  });

  it("shows busy while it runs and clears the banner first", async () => {
    const gate = deferred<unknown>();
    const { state } = setup({ ...answers(), setup_local_vpn_isp: () => gate.promise }, { banner: { kind: "error", text: "old" } });
    const done = state().setupLocalVpnIsp(INPUT, true);
    expect(state()).toMatchObject({ togglingShield: true, banner: null });
    gate.resolve(saved);
    await done;
    expect(state().togglingShield).toBe(false);
  });

  it("after a failed start reads back what the back end holds: the saved profile, the shield, the guard, the core", async () => {
    const statuses = [SHIELD, { ...SHIELD, last_message: "re-read" }];
    const { bridge, state } = setup(
      {
        ...answers(), get_shield_status: () => statuses.shift(), start_shield: new Rejection("接管系统代理失败：denied"),
        get_environment_safety: { ...SAFETY, mihomo_binary_found: false }, get_proxy_core_status: new Rejection("x"),
      },
      { safety: SAFETY, profile: null, envGuard: null },
    );
    expect(await state().setupLocalVpnIsp(INPUT, true)).toBe(false);
    expect(bridge.commands()).toEqual([
      "setup_local_vpn_isp", "get_shield_status", "get_env_guard_status", "start_shield",
      "load_profile", "get_shield_status", "get_env_guard_status", "preview_dry_run_bundle",
      "get_environment_safety", "get_proxy_core_status",
    ]);
    await settle();
    expect(state()).toMatchObject({
      shield: { last_message: "re-read" }, togglingShield: false, profile: reloaded, envGuard: SYNCED_GUARD,
      activeTab: "shield", dryRunBundle: BUNDLE, safety: { mihomo_binary_found: false },
      banner: { kind: "error", text: "接管系统代理失败：denied" },
    });
  });

  it("keeps the page's records where the back end holds none after a failed save", async () => {
    const { state } = setup(
      { setup_local_vpn_isp: new Rejection("请填写有效的静态 ISP 地址与端口。"), load_profile: null, get_shield_status: SHIELD, get_env_guard_status: GUARD },
      { safety: SAFETY, profile: null, activeTab: "connect" },
    );
    expect(await state().setupLocalVpnIsp(INPUT, true)).toBe(false);
    expect(state()).toMatchObject({ profile: null, activeTab: "connect", shield: SHIELD, envGuard: GUARD });
  });

  it("keeps the current shield when the re-read fails too", async () => {
    const { state } = setup({ setup_local_vpn_isp: new Rejection("请填写有效的静态 ISP 地址与端口。"), get_shield_status: new Rejection("x") }, { shield: SHIELD });
    expect(await state().setupLocalVpnIsp(INPUT, true)).toBe(false);
    expect(state()).toMatchObject({
      shield: SHIELD, togglingShield: false, banner: { kind: "error", text: "请填写有效的静态 ISP 地址与端口。" },
    });
  });
});

describe("importManualProfile", () => {
  it("saves, reads status and guard, previews the saved profile and opens the shield tab", async () => {
    const saved = { ...PROFILE, label: "已保存" };
    const { bridge, state } = setup({
      save_profile: saved, get_shield_status: SHIELD, get_env_guard_status: GUARD, preview_dry_run_bundle: BUNDLE,
    });
    await state().importManualProfile(PROFILE);
    expect(bridge.commands()).toEqual(["save_profile", "get_shield_status", "get_env_guard_status", "preview_dry_run_bundle"]);
    expect(bridge.calls[0].args).toEqual({ profile: PROFILE });
    expect(bridge.calls[3].args).toEqual({ profile: saved, mode: "global" });
    expect(state()).toMatchObject({
      profile: saved, shield: SHIELD, envGuard: GUARD, dryRunBundle: BUNDLE, activeTab: "shield",
      banner: { kind: "success", text: "已导入配置档案：已保存" },
    });
  });

  it("reports a refused save and changes nothing else", async () => {
    const { state } = setup({ save_profile: new Rejection("保存失败") });
    await state().importManualProfile(PROFILE);
    expect(state()).toEqual(expect.objectContaining({ ...INITIAL_FIELDS, banner: { kind: "error", text: "保存失败" } }));
  });
});

describe("updateIspLanding", () => {
  it("sends the landing under ispLanding and previews with the status's mode", async () => {
    const landing = { ...PROFILE.isp_landing!, server: "10.0.0.9", port: 3128 };
    const updated = { ...PROFILE, isp_landing: { ...landing, protocol: "http" as const } };
    const { bridge, state } = setup({
      update_isp_landing: updated, get_shield_status: SHIELD, get_env_guard_status: SYNCED_GUARD, preview_dry_run_bundle: BUNDLE,
    });
    await state().updateIspLanding(landing);
    expect(bridge.calls[0]).toEqual({ command: "update_isp_landing", args: { ispLanding: landing } });
    expect(bridge.calls[3].args).toEqual({ profile: updated, mode: "rule" });
    expect(state()).toMatchObject({
      profile: updated, togglingShield: false,
      banner: { kind: "success", text: "已更新静态 ISP (10.0.0.9:3128 · 自动识别为 HTTP) · 已同步时区" },
    });
  });

  it("reports a refused update", async () => {
    const { state } = setup({ update_isp_landing: new Rejection("尚未保存防泄漏配置，请先填写静态 ISP。") }, { profile: PROFILE });
    await state().updateIspLanding(PROFILE.isp_landing!);
    expect(state()).toMatchObject({ profile: PROFILE, banner: { kind: "error", text: "尚未保存防泄漏配置，请先填写静态 ISP。" } });
  });
});

describe("unbindServer", () => {
  it("clears the profile and what came from it, then scans again", async () => {
    const { bridge, state } = setup(
      { clear_profile: null, get_shield_status: SHIELD, detect_local_vpn: DETECTION },
      { profile: PROFILE, dryRunBundle: BUNDLE, activeTab: "shield", portProbe: { host: "h", port: 1, reachable: true, latency_ms: 1, error: null } },
    );
    await state().unbindServer();
    await settle();
    expect(bridge.commands()).toEqual(["clear_profile", "get_shield_status", "detect_local_vpn"]);
    expect(state()).toMatchObject({
      profile: null, dryRunBundle: null, portProbe: null, activeTab: "connect", shield: SHIELD,
      banner: { kind: "info", text: "已清除当前配置，可重新粘贴静态 ISP 快速开始。" },
    });
  });

  it("keeps everything when the clear fails", async () => {
    const { bridge, state } = setup({ clear_profile: new Rejection("状态锁异常") }, { profile: PROFILE });
    await state().unbindServer();
    expect(bridge.commands()).toEqual(["clear_profile", "load_profile", "get_shield_status", "get_env_guard_status"]);
    expect(state()).toMatchObject({ profile: PROFILE, banner: { kind: "error", text: "状态锁异常" } });
  });
});

describe("setRoutingMode", () => {
  it.each([
    ["rule", "已切换为「规则模式（默认）」：国内与苹果直连，Claude 严锁静态 ISP，普通海外走本机 VPN 省流量。"],
    ["global", "已切换为「全局严格模式」：除局域网外，全部外部连接强制走静态 ISP 出口。"],
  ] as const)("switches to %s, previews the changed profile and says so", async (mode, text) => {
    const { bridge, state } = setup(
      { set_routing_mode: (args: Record<string, unknown>) => ({ ...SHIELD, routing_mode: args.mode }), preview_dry_run_bundle: BUNDLE },
      { profile: { ...PROFILE, routing_mode: mode === "rule" ? "global" : "rule" } },
    );
    await state().setRoutingMode(mode);
    expect(bridge.calls[0]).toEqual({ command: "set_routing_mode", args: { mode } });
    expect(bridge.calls[1].args).toEqual({ profile: { ...PROFILE, routing_mode: mode }, mode });
    expect(state()).toMatchObject({
      shield: { routing_mode: mode }, profile: { routing_mode: mode }, dryRunBundle: BUNDLE, banner: { kind: "info", text },
    });
  });

  it("requests no preview without a profile", async () => {
    const { bridge, state } = setup({ set_routing_mode: { ...SHIELD, routing_mode: "global" } });
    await state().setRoutingMode("global");
    expect(bridge.commands()).toEqual(["set_routing_mode"]);
    expect(state()).toMatchObject({ profile: null, shield: { routing_mode: "global" }, banner: { kind: "info" } });
  });

  it("reports a refused switch", async () => {
    const { state } = setup({ set_routing_mode: new Rejection("状态锁异常") }, { profile: PROFILE });
    await state().setRoutingMode("rule");
    expect(state()).toMatchObject({ profile: PROFILE, banner: { kind: "error", text: "状态锁异常" } });
  });
});

describe("setTerminalProxy", () => {
  it.each([true, false])("saves %s in the profile the page holds", async (enabled) => {
    const { bridge, state } = setup(
      { set_terminal_proxy: { ...SHIELD, terminal_proxy: enabled ? "idle" : "off" } },
      { profile: { ...PROFILE, terminal_proxy: !enabled } },
    );
    await state().setTerminalProxy(enabled);
    expect(bridge.calls).toEqual([{ command: "set_terminal_proxy", args: { enabled } }]);
    expect(state()).toMatchObject({
      profile: { terminal_proxy: enabled }, shield: { terminal_proxy: enabled ? "idle" : "off" }, banner: null,
    });
  });

  it("keeps the profile as it was when the change is refused", async () => {
    const { state } = setup({ set_terminal_proxy: new Rejection("状态锁异常") }, { profile: PROFILE });
    await state().setTerminalProxy(false);
    expect(state()).toMatchObject({ profile: PROFILE, banner: { kind: "error", text: "状态锁异常" } });
  });
});

describe("toggleShield", () => {
  it.each([
    [true, "start_shield", "防泄漏护盾已启动"],
    [false, "stop_shield", "护盾已关闭"],
  ] as const)("turns the shield %s with %s and reloads the profile", async (on, command, fallback) => {
    const reloaded = { ...PROFILE, server_ip: "127.0.0.1:7890" };
    const { bridge, state } = setup({ [command]: { ...SHIELD, last_message: "" }, load_profile: reloaded }, { profile: PROFILE });
    await state().toggleShield(on);
    expect(bridge.commands()).toEqual([command, "load_profile", "get_environment_safety", "get_proxy_core_status"]);
    expect(state()).toMatchObject({ profile: reloaded, togglingShield: false, banner: { kind: "success", text: fallback } });
  });

  it("keeps the current profile when none is reloaded and shows the back end's message", async () => {
    const { state } = setup({ start_shield: ACTIVE_SHIELD, load_profile: null }, { profile: PROFILE });
    await state().toggleShield(true);
    expect(state()).toMatchObject({ profile: PROFILE, shield: ACTIVE_SHIELD, banner: { text: ACTIVE_SHIELD.last_message } });
  });

  it("re-reads the shield after a failed start", async () => {
    const { bridge, state } = setup({ start_shield: new Rejection("请先配置有效的静态 ISP 落地代理。"), get_shield_status: ACTIVE_SHIELD });
    await state().toggleShield(true);
    expect(bridge.commands()).toEqual([
      "start_shield", "load_profile", "get_shield_status", "get_env_guard_status", "get_environment_safety", "get_proxy_core_status",
    ]);
    expect(state()).toMatchObject({
      shield: ACTIVE_SHIELD, togglingShield: false, banner: { kind: "error", text: "请先配置有效的静态 ISP 落地代理。" },
    });
  });

  it("clears the busy flag even when the re-read fails", async () => {
    const { state } = setup({ stop_shield: new Rejection("状态锁异常"), get_shield_status: new Rejection("x") }, { shield: SHIELD });
    await state().toggleShield(false);
    expect(state()).toMatchObject({ shield: SHIELD, togglingShield: false, banner: { kind: "error", text: "状态锁异常" } });
  });
});

describe("emergencyRestore", () => {
  it("restores and reads the guard again", async () => {
    const { bridge, state } = setup({ emergency_restore_network: { ...SHIELD, last_message: "" }, get_env_guard_status: GUARD }, { envGuard: SYNCED_GUARD });
    await state().emergencyRestore();
    expect(bridge.commands()).toEqual(["emergency_restore_network", "get_env_guard_status"]);
    expect(state()).toMatchObject({
      envGuard: GUARD, togglingShield: false,
      banner: { kind: "success", text: "已执行网络恢复并还原原有系统代理、时区与 WebRTC。" },
    });
  });

  it("clears the busy flag on failure", async () => {
    const { state } = setup({ emergency_restore_network: new Rejection("状态锁异常") });
    await state().emergencyRestore();
    expect(state()).toMatchObject({ togglingShield: false, banner: { kind: "error", text: "状态锁异常" } });
  });
});

describe("environment guard actions", () => {
  it.each([
    ["applyEnvGuardNow", "apply_env_guard_now"],
    ["restoreEnvGuard", "restore_env_guard"],
  ] as const)("%s stores the answer and shows its detail", async (action, command) => {
    const { bridge, state } = setup({ [command]: SYNCED_GUARD });
    await state()[action]();
    expect(bridge.commands()).toEqual([command]);
    expect(state()).toMatchObject({ envGuard: SYNCED_GUARD, updatingEnvGuard: false, banner: { kind: "success", text: "已同步时区" } });
  });

  it.each(["applyEnvGuardNow", "restoreEnvGuard"] as const)("%s clears the busy flag on failure", async (action) => {
    const { state } = setup({}, { envGuard: GUARD });
    await state()[action]();
    expect(state()).toMatchObject({ envGuard: GUARD, updatingEnvGuard: false, banner: { kind: "error" } });
  });
});

describe("runHealthCheck", () => {
  const report = {
    checked_at: "2026-01-01T00:00:00+00:00", overall: "pass", detected_ipv4: "10.0.0.8", cloudflare_ip: null,
    cloudflare_loc: "US", cloudflare_colo: "SJC", expected_server_ip: "10.0.0.8", relay_vps_ip: null, isp_chained: true, probes: [],
  };

  it("stores the report", async () => {
    const { state } = setup({ run_health_check: report });
    await state().runHealthCheck();
    expect(state()).toMatchObject({ healthReport: report, checkingHealth: false });
  });

  it("keeps the previous report when a run fails", async () => {
    const { state } = setup({ run_health_check: new Rejection("timeout") }, { healthReport: report });
    await state().runHealthCheck();
    expect(state()).toMatchObject({
      healthReport: report, checkingHealth: false, banner: { kind: "error", text: "原生体检执行失败：timeout" },
    });
  });
});

describe("probeCurrentServerPort", () => {
  it("reports a probe the back end refused instead of dropping it", async () => {
    const { state } = setup({ probe_server_port: new Rejection("端口超出范围") }, { profile: PROFILE });
    await expect(state().probeCurrentServerPort()).resolves.toBeUndefined();
    expect(state().banner).toEqual({ kind: "error", text: "测试本机 VPN 端口失败：端口超出范围" });
  });

  it("probes the profile's local VPN", async () => {
    const answer = { host: "127.0.0.1", port: 7897, reachable: true, latency_ms: 3, error: null };
    const { bridge, state } = setup({ probe_server_port: answer }, { profile: PROFILE });
    await state().probeCurrentServerPort();
    expect(bridge.calls).toEqual([{ command: "probe_server_port", args: { host: "127.0.0.1", port: 7897 } }]);
    expect(state().portProbe).toEqual(answer);
  });

  it("does nothing without a local VPN", async () => {
    const { bridge, state } = setup({}, { profile: { ...PROFILE, local_vpn: null } });
    await state().probeCurrentServerPort();
    expect(bridge.calls).toEqual([]);
  });
});

describe("the core file after a start or stop", () => {
  const core = { installed: true, path: "/c/mihomo", version: "v1", problem: null, geodata: [], download: { phase: "idle" } };

  it.each([
    ["a start that found the core back", true, ACTIVE_SHIELD, null],
    ["a failed start without the core", false, new Rejection("找不到 mihomo 内核"), "下载失败"],
  ] as const)("reads it again after %s", async (_, found, started, keptError) => {
    const { state } = setup(
      {
        start_shield: started, load_profile: PROFILE, get_shield_status: SHIELD, get_env_guard_status: GUARD,
        get_environment_safety: { ...SAFETY, mihomo_binary_found: found }, get_proxy_core_status: core,
      },
      { safety: { ...SAFETY, mihomo_binary_found: !found }, profile: PROFILE, coreError: "下载失败" },
    );
    await state().toggleShield(true);
    expect(state().safety?.mihomo_binary_found).toBe(found);
    expect(state().coreStatus).toEqual(core);
    expect(state().coreError).toBe(keptError);
  });
});

describe("the check-up window", () => {
  it.each([
    [false, "open_claude_ip_check_window", "打开检测视窗失败：没有可用的窗口"],
    [true, "reload_claude_ip_check_window", "刷新检测视窗失败：没有可用的窗口"],
  ] as const)("reload %s: shows the back end's refusal of %s", async (reload, command, text) => {
    const { state } = setup({ [command]: new Rejection("没有可用的窗口") });
    await state().showIpCheckWindow(reload);
    expect(state().banner).toEqual({ kind: "error", text });
  });
});

describe("a call the back end never answers", () => {
  // The bridge rejects with the back end's text; anything else is its own failure to get an answer.
  const silent = () => Promise.reject(new Error("no answer within 20000 ms"));

  it.each([
    ["toggleShield", (s: PageState) => s.toggleShield(true), { start_shield: silent }, "togglingShield"],
    ["setupLocalVpnIsp", (s: PageState) => s.setupLocalVpnIsp(INPUT, true), { setup_local_vpn_isp: silent }, "togglingShield"],
    ["setRoutingMode", (s: PageState) => s.setRoutingMode("global"), { set_routing_mode: silent }, "switchingMode"],
    ["updateIspLanding", (s: PageState) => s.updateIspLanding(PROFILE.isp_landing!), { update_isp_landing: silent }, "savingProfile"],
    ["applyEnvGuardNow", (s: PageState) => s.applyEnvGuardNow(), { apply_env_guard_now: silent }, "updatingEnvGuard"],
  ] as const)("%s says so once, reads nothing more and offers a retry", async (_, act, answers, busy) => {
    const { bridge, state } = setup({ ...answers }, { safety: SAFETY, profile: PROFILE, shield: SHIELD });
    await act(state());
    expect(bridge.calls).toHaveLength(1);
    expect(state().banner).toEqual({ kind: "error", text: NO_ANSWER_TEXT });
    expect(state()[busy]).toBe(false);
    expect(state().unanswered?.banner).toBe(state().banner);
    expect(state().shield).toEqual(SHIELD);
  });

  it("runs the same call again on retry", async () => {
    const answers: Record<string, Answer> = { set_routing_mode: silent };
    const { bridge, state } = setup(answers, { profile: PROFILE });
    await state().setRoutingMode("global");
    answers.set_routing_mode = SHIELD;
    answers.preview_dry_run_bundle = BUNDLE;
    await state().unanswered!.retry();
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ["set_routing_mode", { mode: "global" }],
      ["set_routing_mode", { mode: "global" }],
      ["preview_dry_run_bundle", { profile: { ...PROFILE, routing_mode: "global" }, mode: "global" }],
    ]);
    expect(state().banner?.kind).toBe("info");
  });

  it("names the start-up reads that got no answer", async () => {
    const { state } = setup({ get_env_guard_status: silent, get_environment_safety: SAFETY, load_profile: PROFILE, get_shield_status: SHIELD });
    await state().bootstrap();
    expect(state().startupError).toBe(`初始化状态失败：${NO_ANSWER_TEXT}`);
  });
});

describe("results whose records list problems", () => {
  const proxyFailed = "系统代理恢复提示：读取系统代理备份失败";
  const stopped = `护盾已关闭 · ${proxyFailed}`;
  const admin = "Chrome / Edge 的浏览器策略需要管理员权限才能写入，未加固：再次点击「同步时区与 WebRTC」，在系统弹出的授权窗口中确认即可写入";
  const zone = "系统时区未能切换为 America/Los_Angeles（denied）：请在系统设置中手动将时区改为 America/Los_Angeles";
  const chain = "链路验证未通过：静态 ISP（10.0.0.8:1080）拒绝了登录（用户名或密码错误）";
  const started = ACTIVE_SHIELD.last_message;
  const unsaved = "分流模式已切换，但未能保存到配置档案（写入本地档案失败: denied）";
  const halfSynced = { ...SYNCED_GUARD, timezone_synced: false, detail: "已加固浏览器 WebRTC（Chrome）；当前系统时区为 Unknown", problems: [zone] };

  it.each([
    ["a stop", (s: PageState) => s.toggleShield(false), { stop_shield: { ...SHIELD, last_message: stopped, problems: [proxyFailed] }, load_profile: PROFILE }, stopped],
    ["a start whose chain did not answer", (s: PageState) => s.toggleShield(true), { start_shield: { ...ACTIVE_SHIELD, problems: [chain] }, load_profile: PROFILE }, `${started} · ${chain}`],
    ["an emergency restore", (s: PageState) => s.emergencyRestore(), { emergency_restore_network: { ...SHIELD, last_message: `已执行全面恢复 · 已恢复原系统代理 · 环境还原提示：x`, problems: ["环境还原提示：x"] }, get_env_guard_status: GUARD }, "已执行全面恢复 · 已恢复原系统代理 · 环境还原提示：x"],
    ["a guard apply", (s: PageState) => s.applyEnvGuardNow(), { apply_env_guard_now: { ...SYNCED_GUARD, detail: "已自动加固 WebRTC", problems: [admin, zone] } }, `已自动加固 WebRTC · ${admin} · ${zone}`],
    ["a routing mode not saved", (s: PageState) => s.setRoutingMode("global"), { set_routing_mode: { ...SHIELD, routing_mode: "global", problems: [unsaved] }, preview_dry_run_bundle: BUNDLE }, `${ROUTING_GLOBAL_BANNER} · ${unsaved}`],
    ["a clear that could not restore the proxy", (s: PageState) => s.unbindServer(), { clear_profile: null, get_shield_status: { ...SHIELD, problems: [proxyFailed] }, detect_local_vpn: DETECTION }, `${CLEARED_BANNER} · ${proxyFailed}`],
    [
      "an ISP change whose guard half failed",
      (s: PageState) => s.updateIspLanding(PROFILE.isp_landing!),
      { update_isp_landing: PROFILE, get_shield_status: SHIELD, get_env_guard_status: halfSynced, preview_dry_run_bundle: BUNDLE },
      `已更新静态 ISP (10.0.0.8:1080 · 自动识别为 SOCKS5) · ${halfSynced.detail} · ${zone}`,
    ],
  ] as const)("shows %s as a warning", async (_, act, answers, text) => {
    const { state } = setup(answers, { safety: SAFETY, profile: PROFILE });
    await act(state());
    expect(state().banner).toEqual({ kind: "warning", text });
  });

  it("shows a guard's detail that names a failure as a success when it lists no problem", async () => {
    const { state } = setup({ restore_env_guard: { ...GUARD, detail: "已还原浏览器 WebRTC 策略 · 未记录原时区，跳过时区还原" } });
    await state().restoreEnvGuard();
    expect(state().banner).toEqual({ kind: "success", text: "已还原浏览器 WebRTC 策略 · 未记录原时区，跳过时区还原" });
  });
});

describe("one call per click", () => {
  // Each action's command never answers until released, as a slow back end would; a second
  // call of the action meanwhile must send nothing.
  it.each([
    ["setupLocalVpnIsp", (s: PageState) => s.setupLocalVpnIsp(INPUT, true), "setup_local_vpn_isp"],
    ["importManualProfile", (s: PageState) => s.importManualProfile(PROFILE), "save_profile"],
    ["updateIspLanding", (s: PageState) => s.updateIspLanding(PROFILE.isp_landing!), "update_isp_landing"],
    ["toggleShield on", (s: PageState) => s.toggleShield(true), "start_shield"],
    ["toggleShield off", (s: PageState) => s.toggleShield(false), "stop_shield"],
    ["emergencyRestore", (s: PageState) => s.emergencyRestore(), "emergency_restore_network"],
    ["applyEnvGuardNow", (s: PageState) => s.applyEnvGuardNow(), "apply_env_guard_now"],
    ["restoreEnvGuard", (s: PageState) => s.restoreEnvGuard(), "restore_env_guard"],
    ["runHealthCheck", (s: PageState) => s.runHealthCheck(), "run_health_check"],
    ["bootstrap", (s: PageState) => s.bootstrap(), "get_environment_safety"],
    ["setAutostart", (s: PageState) => s.setAutostart(true), "set_autostart"],
  ] as const)("%s sends its command once for a double click, and again once it is done", async (_, act, command) => {
    const gate = deferred<unknown>();
    const { bridge, state } = setup({ [command]: () => gate.promise }, { safety: SAFETY, profile: PROFILE });
    const first = act(state());
    void act(state());
    await settle();
    expect(bridge.commands().filter((c) => c === command)).toHaveLength(1);
    gate.reject("x");
    await first;
    await settle();
    void act(state());
    expect(bridge.commands().filter((c) => c === command)).toHaveLength(2);
  });

  it.each([
    ["a stop while a start runs", (s: PageState) => s.toggleShield(true), (s: PageState) => s.toggleShield(false), "stop_shield"],
    ["an emergency restore while a start runs", (s: PageState) => s.toggleShield(true), (s: PageState) => s.emergencyRestore(), "emergency_restore_network"],
    ["a guard restore while an apply runs", (s: PageState) => s.applyEnvGuardNow(), (s: PageState) => s.restoreEnvGuard(), "restore_env_guard"],
    ["an ISP change while an import saves", (s: PageState) => s.importManualProfile(PROFILE), (s: PageState) => s.updateIspLanding(PROFILE.isp_landing!), "update_isp_landing"],
  ] as const)("sends nothing for %s", async (_, running, overlapping, command) => {
    const never = () => new Promise(() => undefined);
    const { bridge, state } = setup(
      { start_shield: never, apply_env_guard_now: never, save_profile: never },
      { safety: SAFETY, profile: PROFILE },
    );
    void running(state());
    void overlapping(state());
    await settle();
    expect(bridge.commands()).not.toContain(command);
  });
});
