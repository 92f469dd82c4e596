import { describe, expect, it } from "vitest";
import { createClient, type ClientApi } from "../../src/api/client";
import { PREVIEW_DETECTION, PREVIEW_ENV_GUARD, PREVIEW_SAFETY, PREVIEW_SHIELD } from "../../src/api/preview";
import { IP_CHECK_URL } from "../../src/constants";
import { fakeBridge } from "./fake_bridge";
import { PROFILE } from "./fixtures";

const LANDING = PROFILE.isp_landing!;
const INPUT = { isp_landing: LANDING, local_vpn: null, routing_mode: "rule" as const, label: null };

// Each method, the command it sends and the argument keys the back end reads.
const CALLS: [string, (c: ClientApi) => Promise<unknown>, string, Record<string, unknown>][] = [
  ["getEnvironmentSafety", (c) => c.getEnvironmentSafety(), "get_environment_safety", {}],
  ["detectLocalVpn", (c) => c.detectLocalVpn(), "detect_local_vpn", {}],
  ["setupLocalVpnIsp", (c) => c.setupLocalVpnIsp(INPUT), "setup_local_vpn_isp", { input: INPUT }],
  ["loadProfile", (c) => c.loadProfile(), "load_profile", {}],
  ["saveProfile", (c) => c.saveProfile(PROFILE), "save_profile", { profile: PROFILE }],
  ["updateIspLanding", (c) => c.updateIspLanding(LANDING), "update_isp_landing", { ispLanding: LANDING }],
  ["clearProfile", (c) => c.clearProfile(), "clear_profile", {}],
  ["probeServerPort", (c) => c.probeServerPort("127.0.0.1", 7897), "probe_server_port", { host: "127.0.0.1", port: 7897 }],
  ["previewDryRunBundle", (c) => c.previewDryRunBundle(PROFILE, "global"), "preview_dry_run_bundle", { profile: PROFILE, mode: "global" }],
  ["getShieldStatus", (c) => c.getShieldStatus(), "get_shield_status", {}],
  ["setRoutingMode", (c) => c.setRoutingMode("global"), "set_routing_mode", { mode: "global" }],
  ["startShield", (c) => c.startShield(), "start_shield", {}],
  ["stopShield", (c) => c.stopShield(), "stop_shield", {}],
  ["emergencyRestoreNetwork", (c) => c.emergencyRestoreNetwork(), "emergency_restore_network", {}],
  ["getEnvGuardStatus", (c) => c.getEnvGuardStatus(), "get_env_guard_status", {}],
  ["applyEnvGuardNow", (c) => c.applyEnvGuardNow(), "apply_env_guard_now", {}],
  ["restoreEnvGuard", (c) => c.restoreEnvGuard(), "restore_env_guard", {}],
  ["runHealthCheck", (c) => c.runHealthCheck(), "run_health_check", {}],
  ["openClaudeIpCheckWindow", (c) => c.openClaudeIpCheckWindow(), "open_claude_ip_check_window", {}],
  ["reloadClaudeIpCheckWindow", (c) => c.reloadClaudeIpCheckWindow(), "reload_claude_ip_check_window", {}],
  ["getAutostart", (c) => c.getAutostart(), "get_autostart", {}],
  ["setAutostart", (c) => c.setAutostart(true), "set_autostart", { enabled: true }],
];

describe("client in the desktop program", () => {
  it.each(CALLS)("%s sends its command with its argument keys", async (_, call, command, args) => {
    const bridge = fakeBridge({ [command]: "answer" });
    expect(await call(createClient(bridge, () => undefined))).toBe("answer");
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it("passes the back end's error text through unchanged", async () => {
    const bridge = fakeBridge({ start_shield: () => Promise.reject("尚未保存防泄漏配置，请先填写静态 ISP 信息。") });
    await expect(createClient(bridge).startShield()).rejects.toBe("尚未保存防泄漏配置，请先填写静态 ISP 信息。");
  });

  it("opens external addresses through the shell's link opener", async () => {
    const bridge = fakeBridge();
    const opened: string[] = [];
    await createClient(bridge, (url) => opened.push(url)).openExternalUrl("https://example.invalid/");
    expect(bridge.opened).toEqual(["https://example.invalid/"]);
    expect(opened).toEqual([]);
  });
});

describe("client in browser preview", () => {
  const opened: string[] = [];
  const client = createClient(null, (url) => opened.push(url));

  it.each([
    ["getEnvironmentSafety", () => client.getEnvironmentSafety(), PREVIEW_SAFETY],
    ["detectLocalVpn", () => client.detectLocalVpn(), PREVIEW_DETECTION],
    ["loadProfile", () => client.loadProfile(), null],
    ["saveProfile", () => client.saveProfile(PROFILE), PROFILE],
    ["clearProfile", () => client.clearProfile(), null],
    ["getShieldStatus", () => client.getShieldStatus(), PREVIEW_SHIELD],
    ["setRoutingMode", () => client.setRoutingMode("global"), { ...PREVIEW_SHIELD, routing_mode: "global" }],
    ["getEnvGuardStatus", () => client.getEnvGuardStatus(), PREVIEW_ENV_GUARD],
    ["getAutostart", () => client.getAutostart(), { enabled: false }],
    ["probeServerPort", () => client.probeServerPort("127.0.0.1", 7897), {
      host: "127.0.0.1", port: 7897, reachable: false, latency_ms: null, error: "浏览器预览模式无法发起原生 TCP 探针",
    }],
  ] as const)("%s answers its fallback", async (_, call, expected) => {
    expect(await call()).toEqual(expected);
  });

  it("previews a bundle of four comment lines", async () => {
    const bundle = await client.previewDryRunBundle(PROFILE, "rule");
    for (const text of Object.values(bundle)) expect(text).toMatch(/^# [^\n]+$/);
  });

  it("reports safe mode and the preview platform", () => {
    expect([PREVIEW_SAFETY.os, PREVIEW_SAFETY.safe_mode, PREVIEW_SAFETY.app_data_dir]).toEqual(["browser-preview", true, "(browser-preview)"]);
    expect(PREVIEW_SHIELD.last_message).toBe("浏览器预览模式（只读）");
  });

  it.each([
    ["setupLocalVpnIsp", () => client.setupLocalVpnIsp(INPUT)],
    ["updateIspLanding", () => client.updateIspLanding(LANDING)],
    ["startShield", () => client.startShield()],
    ["stopShield", () => client.stopShield()],
    ["emergencyRestoreNetwork", () => client.emergencyRestoreNetwork()],
    ["applyEnvGuardNow", () => client.applyEnvGuardNow()],
    ["restoreEnvGuard", () => client.restoreEnvGuard()],
    ["runHealthCheck", () => client.runHealthCheck()],
    ["setAutostart", () => client.setAutostart(true)],
  ])("%s fails with a text", async (_, call) => {
    await expect(call()).rejects.toMatch(/浏览器预览模式/);
  });

  it("opens the IP-check page and external addresses in a new tab", async () => {
    opened.length = 0;
    await client.openClaudeIpCheckWindow();
    await client.reloadClaudeIpCheckWindow();
    await client.openExternalUrl("https://example.invalid/x");
    expect(opened).toEqual([IP_CHECK_URL, IP_CHECK_URL, "https://example.invalid/x"]);
    expect(IP_CHECK_URL).toBe("https://ip.net.coffee/claude/");
  });
});
