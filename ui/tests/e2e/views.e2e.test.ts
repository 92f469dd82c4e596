// The views in the real browser, with a scripted desktop bridge standing in for the back end:
// the states and disabled rules a user meets, which the back end cannot yet be made to show.
import type { Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { HealthReport, ServerProfile } from "../../src/api/records";
import { IP_CHECK_URL } from "../../src/constants";
import { decode_sync_code } from "../../src/helpers/sync_code";
import { ACTIVE_SHIELD, BUNDLE, DETECTION, GUARD, PROFILE, SAFE_SAFETY, SAFETY, SHIELD, SYNCED_GUARD } from "../unit/fixtures";
import { PAGE_DIST, launchBrowser, openTab, screenshot, type Browser } from "./support/browser";
import { answer, calls, installScriptedBridge, opened, type Script } from "./support/scripted_bridge";
import { servePage, type PageServer } from "./support/static_server";

let server: PageServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  server = await servePage(PAGE_DIST);
  browser = await launchBrowser();
});

afterEach(async () => {
  await page?.close();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function script(overrides: Script = {}): Script {
  return {
    get_environment_safety: { ok: SAFETY },
    load_profile: { ok: PROFILE },
    get_shield_status: { ok: SHIELD },
    get_env_guard_status: { ok: GUARD },
    preview_dry_run_bundle: { ok: BUNDLE },
    detect_local_vpn: { ok: DETECTION },
    get_autostart: { ok: { enabled: false } },
    ...overrides,
  };
}

async function openPage(table: Script, ready = "safety-line"): Promise<Page> {
  page = await browser.context.newPage();
  await installScriptedBridge(page, table);
  await page.goto(server.url);
  await page.getByTestId(ready).waitFor();
  return page;
}

const colourOf = (element: Locator) => element.evaluate((e) => getComputedStyle(e).color);
const SUCCESS_INK = "rgb(36, 138, 61)";
const WARNING_DEEP = "rgb(154, 87, 0)";

const chainTexts = (p: Page) => p.getByTestId("status-block").getByTestId("chain-link").allInnerTexts();

describe("quick setup", () => {
  it("prefills the manual local VPN from detection and starts the shield in one click", async () => {
    const saved = { ...PROFILE, local_vpn: { ...PROFILE.local_vpn!, port: 7890, protocol: "http" as const } };
    const p = await openPage(
      script({
        load_profile: [{ ok: null }, { ok: saved }],
        setup_local_vpn_isp: { ok: saved },
        start_shield: { ok: ACTIVE_SHIELD },
      }),
    );
    await p.getByText("手动指定本机 VPN 端口（自动识别正常时无需修改）").click();
    const manual = p.getByTestId("local-vpn-panel").locator("input, select");
    expect(await manual.evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual(["127.0.0.1", "7890", "http"]);
    expect(await p.getByTestId("local-vpn-panel").innerText()).toContain("已自动就绪");
    expect(await p.getByTestId("setup-submit").innerText()).toContain("保存并开启防泄漏护盾");

    await p.getByTestId("isp-paste").fill("socks5://u:p@10.0.0.8:1080");
    expect(await p.getByTestId("paste-recognised").innerText()).toContain("协议：SOCKS5");
    await p.getByTestId("scope").getByText("全部海外").click();
    await p.getByTestId("setup-submit").click();
    await p.getByTestId("shield-view").waitFor();

    const sent = await calls(p);
    const setup = sent.find((c) => c.command === "setup_local_vpn_isp")!;
    expect(setup.args).toEqual({
      input: {
        isp_landing: {
          enabled: true, protocol: "socks5", explicit_protocol: true, server: "10.0.0.8", port: 1080,
          username: "u", password: "p", scope: "all_overseas",
        },
        local_vpn: { kind: "local_proxy", protocol: "http", host: "127.0.0.1", port: 7890, process_name: null, label: "本机 VPN (127.0.0.1:7890)" },
        routing_mode: "rule",
        label: null,
      },
    });
    expect(sent.map((c) => c.command).slice(-8)).toEqual([
      "setup_local_vpn_isp", "get_shield_status", "get_env_guard_status", "start_shield", "load_profile", "preview_dry_run_bundle",
      "get_environment_safety", "get_proxy_core_status",
    ]);
    expect(await p.getByTestId("banner-text").innerText()).toBe(ACTIVE_SHIELD.last_message);
    expect(await p.getByTestId("shield-state").innerText()).toBe("护盾已开启");
    expect(await p.getByTestId("shield-toggle").innerText()).toBe("关闭护盾");
    expect(await p.getByTestId("status-card").innerText()).toContain("保护中");
    await screenshot(p, "views-shield-active");
  });
});

describe("shield tab", () => {
  it("shows a failed start-up read with a retry instead of a locked page", async () => {
    const damaged = "配置档案 profile.json 已损坏：unexpected end of input";
    const p = await openPage(script({ load_profile: { error: damaged } }), "startup-error");
    expect(await p.getByTestId("startup-error-text").innerText()).toBe(`初始化状态失败：${damaged}`);
    expect((await calls(p)).map((c) => c.command)).not.toContain("detect_local_vpn");
    expect(await p.getByTestId("safety-line").count()).toBe(0);
    await openTab(p, "shield");
    expect(await p.getByTestId("shield-view").count()).toBe(0);
    expect(await p.getByText("宿主机 Safe Mode").count()).toBe(0);
    await screenshot(p, "views-startup-error");

    await answer(p, "load_profile", { ok: PROFILE });
    await p.getByTestId("startup-retry").click();
    await p.getByTestId("shield-view").waitFor();
    expect(await p.getByTestId("startup-error").count()).toBe(0);
    expect(await p.getByTestId("shield-state").innerText()).toBe("护盾已就绪");
    expect(await p.getByTestId("shield-toggle").isEnabled()).toBe(true);
    await expect.poll(async () => (await calls(p)).some((c) => c.command === "detect_local_vpn")).toBe(true);
  });

  it("locks the shield and the guard in safe mode, and leaves the emergency restore and routing usable", async () => {
    const p = await openPage(script({ get_environment_safety: { ok: SAFE_SAFETY }, set_routing_mode: { ok: SHIELD } }));
    await p.getByTestId("shield-view").waitFor();
    expect(await p.getByTestId("shield-state").innerText()).toBe("宿主机 Safe Mode");
    expect(await p.getByTestId("shield-toggle").isDisabled()).toBe(true);
    expect(await p.getByTestId("guard-apply").isDisabled()).toBe(true);
    expect(await p.getByTestId("emergency-restore").isEnabled()).toBe(true);
    await p.getByTestId("routing-mode").getByText("规则模式").click();
    await expect.poll(async () => (await calls(p)).some((c) => c.command === "set_routing_mode")).toBe(true);
  });

  it.each([
    [true, "实时防护中", "已接管", "保护中"],
    [false, "浏览器可能未跟随", "已接管（浏览器可能不跟随）", "部分生效"],
  ])("with browsers following the system proxy: %s, says %s and nothing greener", async (followed, pill, takeover, word) => {
    const shield = { ...ACTIVE_SHIELD, sysproxy_followed: followed };
    const p = await openPage(script({ get_shield_status: { ok: shield } }));
    await p.getByTestId("shield-view").waitFor();
    expect(await p.getByTestId("status-block").innerText()).toContain(pill);
    expect(await p.getByTestId("info-cards").innerText()).toContain(takeover);
    expect(await p.getByTestId("status-card").innerText()).toContain(word);
    const note = p.getByTestId("not-followed-note");
    expect(await note.count()).toBe(followed ? 0 : 1);
    if (!followed) {
      expect(await note.innerText()).toContain("Claude Code 终端代理变量");
      await screenshot(p, "views-shield-not-followed");
    }
  });

  it("with a chain that did not answer the start's proof, claims no protection and says which link broke", async () => {
    const problem =
      "链路验证未通过：静态 ISP 10.0.0.8:1080 拒绝了登录（用户名或密码错误）。护盾已开启，但 Claude 暂时无法访问：请在「更换 ISP」中核对用户名与密码。";
    const shield = { ...ACTIVE_SHIELD, chain_broken: true, problems: [problem] };
    const p = await openPage(script({ get_shield_status: { ok: shield } }));
    await p.getByTestId("shield-view").waitFor();
    const block = await p.getByTestId("status-block").innerText();
    expect(block).toContain("链路未通");
    expect(block).not.toContain("实时防护中");
    expect(await p.getByTestId("shield-problem").innerText()).toBe(problem);
    expect(await p.getByTestId("status-card").innerText()).toContain("链路未通");
    const chain = p.getByTestId("chain-link").filter({ hasText: "静态 ISP" });
    expect(await chain.getAttribute("class")).toContain("text-warning-ink");
    await screenshot(p, "views-shield-chain-broken");
  });

  it("shows each failed part of the guard in warning colour with what the user can do", async () => {
    const zone = "无法读取当前系统时区，未能确认已与静态 ISP 所在地（America/Los_Angeles）一致：请在系统设置中手动将时区改为 America/Los_Angeles";
    const guard = { ...SYNCED_GUARD, timezone_synced: false, current_timezone: "Unknown", problems: [zone] };
    const p = await openPage(script({ get_env_guard_status: { ok: guard } }));
    await p.getByTestId("shield-view").waitFor();
    const shown = p.getByTestId("guard-problem");
    expect(await shown.innerText()).toBe(zone);
    expect(await shown.getAttribute("class")).toContain("text-warning-deep");
    expect(await p.getByTestId("env-guard-card").innerText()).toContain("点击「还原原时区与 WebRTC」或「紧急恢复网络」");
  });

  it("switches the log-in start and shows the back end's state after a refusal", async () => {
    const refused = "关闭开机自启动失败: Permission denied";
    const p = await openPage(
      script({
        get_autostart: [{ ok: { enabled: false } }, { ok: { enabled: true } }],
        set_autostart: [{ ok: { enabled: true } }, { error: refused }],
      }),
    );
    await p.getByTestId("shield-view").waitFor();
    const toggle = p.getByTestId("autostart-switch");
    await expect.poll(() => toggle.isEnabled()).toBe(true);
    expect(await toggle.getAttribute("aria-checked")).toBe("false");

    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("true");
    expect(await p.getByTestId("banner-text").innerText()).toBe("已开启登录后自动启动 quillon");

    await toggle.click();
    await expect.poll(() => p.getByTestId("banner-text").innerText()).toBe(refused);
    expect(await toggle.getAttribute("aria-checked")).toBe("true");
    const sent = (await calls(p)).filter((c) => c.command === "set_autostart").map((c) => c.args);
    expect(sent).toEqual([{ enabled: true }, { enabled: false }]);
  });

  it("shows the chain without a landing and an unreachable probe's own text", async () => {
    const profile: ServerProfile = { ...PROFILE, isp_landing: { ...PROFILE.isp_landing!, enabled: false } };
    const p = await openPage(
      script({
        load_profile: { ok: profile },
        get_shield_status: { ok: { ...SHIELD, local_vpn_target: null } },
        probe_server_port: { ok: { host: "127.0.0.1", port: 7897, reachable: false, latency_ms: null, error: "连接被拒绝" } },
      }),
    );
    await p.getByTestId("shield-view").waitFor();
    expect(await chainTexts(p)).toEqual(["本机", "本机 VPN · 127.0.0.1:7897", "Claude"]);
    expect(await p.getByTestId("status-block").innerText()).toContain("预期 Claude 落地 IP：未配置");
    await p.getByText("测试本机 VPN 端口").click();
    expect(await p.getByTestId("port-probe").innerText()).toBe("连接被拒绝");
  });

  it("keeps the editor open on an empty port and re-detects the protocol only after address edits", async () => {
    const landing = { ...PROFILE.isp_landing!, explicit_protocol: true };
    const profile = { ...PROFILE, isp_landing: landing };
    const p = await openPage(script({ load_profile: { ok: profile }, update_isp_landing: { ok: profile } }));
    await p.getByTestId("shield-view").waitFor();
    expect(await chainTexts(p)).toEqual(["本机", "本机 VPN · 127.0.0.1:7897", "静态 ISP · 10.0.0.8:1080 (SOCKS5)", "Claude"]);

    await p.getByText("更换 ISP").click();
    await p.getByTestId("editor-port").fill("");
    await p.getByTestId("editor-save").click();
    expect(await p.getByTestId("isp-editor").isVisible()).toBe(true);
    expect((await calls(p)).map((c) => c.command)).not.toContain("update_isp_landing");

    await p.getByTestId("editor-port").fill("1080");
    await p.getByTestId("isp-editor").getByText("用户名（免密可留空）").locator("input").fill("  alice ");
    await p.getByTestId("editor-save").click();
    await p.getByTestId("isp-editor").waitFor({ state: "detached" });
    const first = (await calls(p)).filter((c) => c.command === "update_isp_landing");
    expect(first.at(-1)!.args.ispLanding).toMatchObject({ port: 1080, username: "alice", explicit_protocol: false });

    await p.getByText("更换 ISP").click();
    await p.getByTestId("isp-editor").getByText("用户名（免密可留空）").locator("input").fill("bob");
    await p.getByTestId("editor-save").click();
    await p.getByTestId("isp-editor").waitFor({ state: "detached" });
    const second = (await calls(p)).filter((c) => c.command === "update_isp_landing");
    expect(second.at(-1)!.args.ispLanding).toMatchObject({ username: "bob", explicit_protocol: true, enabled: true });
  });

  it("copies a sync code that reads back as the same profile", async () => {
    const p = await openPage(script());
    await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
    await p.getByTestId("shield-view").waitFor();
    await p.getByText("复制同步码").click();
    await p.getByText("已复制同步码").waitFor();
    const code = await p.evaluate(() => navigator.clipboard.readText());
    expect(decode_sync_code(code)).toEqual(PROFILE);
  });

  it("recognises a line pasted into the editor", async () => {
    const p = await openPage(script());
    await p.getByTestId("shield-view").waitFor();
    await p.getByText("更换 ISP").click();
    await p.getByTestId("editor-paste").fill("1.2.3");
    await p.getByText("识别", { exact: true }).click();
    expect(await p.getByTestId("isp-editor").innerText()).toContain("未识别到格式，请粘贴 ISP 的 IP地址:端口:用户名:密码");
    await p.getByTestId("editor-paste").fill("u:p@5.6.7.8:8080");
    await p.getByText("识别", { exact: true }).click();
    expect(await p.getByTestId("isp-editor").innerText()).toContain("已提取：5.6.7.8:8080（保存时将自动识别代理协议）");
    expect(await p.getByTestId("editor-server").inputValue()).toBe("5.6.7.8");
    expect(await p.getByTestId("editor-paste").inputValue()).toBe("");
  });

  it("shows the environment guard's applied state and offers its restore", async () => {
    const p = await openPage(script({ get_env_guard_status: { ok: SYNCED_GUARD }, restore_env_guard: { ok: GUARD } }));
    await p.getByTestId("shield-view").waitFor();
    const card = p.getByTestId("env-guard-card");
    const text = await card.innerText();
    expect(text).toContain("已锁定（disable_non_proxied_udp）");
    expect(text).toContain("已生效策略：Chrome（已开浏览器重启一次即可生效）");
    expect(text).toContain("已备份原时区：Asia/Shanghai → 目标：America/Los_Angeles");
    expect(await colourOf(p.getByTestId("current-timezone"))).toBe(SUCCESS_INK);
    await screenshot(p, "views-shield-guard");
    await p.getByTestId("guard-restore").click();
    await expect.poll(() => p.getByTestId("banner-text").innerText()).toBe(GUARD.detail);
    expect(await p.getByTestId("guard-restore").count()).toBe(0);
    expect(await card.innerText()).toContain("覆盖 Chrome / Edge / Brave / Chromium");
  });
});

describe("results and busy buttons", () => {
  it("shows a guard apply that could not write a browser policy as an amber warning", async () => {
    const detail = "未能加固 WebRTC：Chrome / Edge 的浏览器策略需要管理员权限才能写入；系统时区已切换为 America/Los_Angeles";
    const problem =
      "Chrome / Edge 的浏览器策略需要管理员权限才能写入，未加固：再次点击「同步时区与 WebRTC」，在系统弹出的授权窗口中确认即可写入";
    const p = await openPage(script({ apply_env_guard_now: { ok: { ...SYNCED_GUARD, detail, problems: [problem] } } }));
    await p.getByTestId("shield-view").waitFor();
    await p.getByTestId("guard-apply").click();
    const banner = p.getByTestId("banner");
    await expect.poll(() => banner.getAttribute("data-kind")).toBe("warning");
    expect(await p.getByTestId("banner-text").innerText()).toBe(`${detail} · ${problem}`);
    expect(await p.getByTestId("guard-problem").innerText()).toBe(problem);
    expect(await colourOf(banner)).toBe(WARNING_DEEP);
    await screenshot(p, "views-warning");
  });

  const openEditor = (p: Page) => p.getByText("更换 ISP").click();
  const nothing = () => Promise.resolve();

  it.each([
    ["保存并自动识别协议", "editor-save", "update_isp_landing", openEditor],
    ["紧急恢复网络", "emergency-restore", "emergency_restore_network", nothing],
    ["开启护盾", "shield-toggle", "start_shield", nothing],
    ["同步时区与 WebRTC", "guard-apply", "apply_env_guard_now", nothing],
  ])("「%s」 sends one call for a double click and shows a spinner while it runs", async (_, testId, command, prepare) => {
    const p = await openPage(script({ [command]: { never: true } }));
    await p.getByTestId("shield-view").waitFor();
    await prepare(p);
    const button = p.getByTestId(testId);
    await button.dblclick();
    expect((await calls(p)).filter((c) => c.command === command)).toHaveLength(1);
    expect(await button.isDisabled()).toBe(true);
    expect(await button.getAttribute("aria-busy")).toBe("true");
    expect(await button.locator(".animate-spin").count()).toBe(1);
  });
});

describe("check-up tab", () => {
  const report: HealthReport = {
    checked_at: "2026-01-01T00:00:00+00:00",
    overall: "skipped",
    detected_ipv4: null,
    cloudflare_ip: null,
    cloudflare_loc: null,
    cloudflare_colo: null,
    expected_server_ip: null,
    relay_vps_ip: null,
    isp_chained: false,
    probes: [
      { id: "egress_ipv4", name: "出口 IPv4", status: "pass", detail: "出口一致", latency_ms: 42 },
      { id: "claude_trace", name: "Claude Trace", status: "warn", detail: "<i>未知</i>", latency_ms: 7 },
      { id: "killswitch", name: "防漂移回落", status: "other", detail: "未开启", latency_ms: null },
    ],
  };

  it("shows a report's verdicts, dashes for missing trace values and no time for a probe without one", async () => {
    const p = await openPage(script({ load_profile: { ok: null }, run_health_check: { ok: report }, open_claude_ip_check_window: { ok: null } }));
    await openTab(p, "check");
    expect(await p.getByTestId("self-check-card").innerText()).not.toContain("比对基准");
    await p.getByTestId("run-health-check").click();
    await p.getByTestId("health-report").waitFor();
    const badges = await p.getByTestId("status-badge").allInnerTexts();
    expect(badges).toEqual(["告警", "正常", "注意", "告警"]);
    expect(await p.getByTestId("trace-tile").innerText()).toBe("- / -");
    const tiles = await p.getByTestId("health-report").innerText();
    expect(tiles).toContain("不可达");
    expect(tiles).toContain("预期服务器");
    expect(tiles).toContain("未绑定");
    expect(await p.getByTestId("probe-latency").allInnerTexts()).toEqual(["42 ms", "7 ms"]);
    expect(await p.locator("i").count()).toBe(0);
    await screenshot(p, "views-check-report");

    await p.getByText("打开检测视窗").click();
    await p.getByText("浏览器打开").click();
    await expect.poll(() => opened(p)).toEqual([IP_CHECK_URL]);
    expect((await calls(p)).map((c) => c.command)).toContain("open_claude_ip_check_window");
  });

  it("keeps the last report when a new run fails", async () => {
    const p = await openPage(script({ run_health_check: [{ ok: report }, { error: "超时" }] }));
    await openTab(p, "check");
    await p.getByTestId("run-health-check").click();
    await p.getByTestId("health-report").waitFor();
    await p.getByTestId("run-health-check").click();
    await expect.poll(() => p.getByTestId("banner-text").innerText()).toBe("原生体检执行失败：超时");
    expect(await p.getByTestId("probe-row").count()).toBe(3);
  });
});

describe("rules review tab", () => {
  it("shows the empty state while the bundle has not arrived", async () => {
    const p = await openPage(script({ preview_dry_run_bundle: { never: true } }));
    await openTab(p, "templates");
    expect(await p.getByText("暂无已生成的配置").count()).toBe(1);
    await p.getByText("前往配置").click();
    await p.getByTestId("tab-connect").waitFor();
  });

  it("shows the configuration as text, markup included", async () => {
    const config = "proxies:\n  - name: \"<img src=x onerror=alert(1)>\"\n";
    const p = await openPage(script({ preview_dry_run_bundle: { ok: { ...BUNDLE, mihomo_config: config } } }));
    await openTab(p, "templates");
    expect(await p.getByTestId("mihomo-config").textContent()).toBe(config);
    expect(await p.locator("img").count()).toBe(0);
  });
});

describe("links", () => {
  it("hands a new-window link to the default browser and stays on the page", async () => {
    const p = await openPage(script());
    const address = "https://example.invalid/help";
    await p.evaluate((href) => {
      const link = document.createElement("a");
      link.href = href;
      link.target = "_blank";
      link.textContent = "外部链接";
      document.getElementById("root")!.prepend(link);
    }, address);
    await p.getByText("外部链接").click();
    await expect.poll(() => opened(p)).toEqual([address]);
    expect(p.url()).toBe(server.url);
    expect(browser.context.pages()).toHaveLength(2);
  });
});
