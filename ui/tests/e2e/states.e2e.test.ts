// The page tells the truth in the states a user gets stuck in, against the real back end: a core
// that exits at its first start, a core file that goes and comes back, a back end that stops
// answering, a clear that cannot be undone, fields that are wrong, and narrow windows. The shield
// flows run outside safe mode on loopback stand-ins (microsocks, the stand-in core on 17890, a
// private GNOME keyfile, browser policies under a temporary root); the others in safe mode.
import type { ChildProcess } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { ServerProfile } from "../../src/api/records";
import { PORT_INVALID } from "../../src/helpers/isp_paste";
import { NO_ANSWER_TEXT } from "../../src/store/page_store";
import { PAGE_DIST, launchBrowser, openTab, screenshot, type Browser } from "./support/browser";
import { startSocks } from "./support/loopback";
import { installBridge, startBackend, type BackendOptions, type RpcBackend } from "./support/rpc_backend";
import { servePage, type PageServer } from "./support/static_server";

const SHIELD_FLOWS = Boolean(process.env.QUILLON_TESTHOST && process.env.QUILLON_FAKE_CORE);
const ISP_LOGIN = { user: "isp", password: "secret" };
const DANGER_INK = "rgb(215, 0, 21)";
/** How long a check waits for the page to show what the back end answered. */
const WAIT = { timeout: 10_000 };

let server: PageServer;
let browser: Browser;
const cleanups: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  server = await servePage(PAGE_DIST);
  browser = await launchBrowser();
});

afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function profileWith(vpnPort: number, ispPort: number): ServerProfile {
  return {
    relay_mode: "local_vpn",
    local_vpn: {
      kind: "local_proxy", protocol: "socks5", host: "127.0.0.1", port: vpnPort, process_name: null,
      label: `本机 VPN (127.0.0.1:${vpnPort})`,
    },
    label: "本机 VPN + 静态 ISP",
    server_ip: `127.0.0.1:${vpnPort}`,
    provisioned_at: "2026-01-02T03:04:05+00:00",
    reality: { port: 0, uuid: "", public_key: "", short_id: "", sni: "", flow: "" },
    hysteria2: { port: 0, password: "", sni: "", sha256_pin: "" },
    isp_landing: {
      enabled: true, protocol: "socks5", explicit_protocol: true, server: "127.0.0.1", port: ispPort,
      username: ISP_LOGIN.user, password: ISP_LOGIN.password, scope: "ai_only",
    },
    routing_mode: "rule",
    xray_version: null,
    hysteria_version: null,
  };
}

interface Setup {
  backend: RpcBackend;
  page: Page;
  vpnPort: number;
  ispPort: number;
}

/** A back end (safe mode, or outside it on stand-ins), a profile when asked, and the page on it. */
async function open(options: {
  shield?: boolean;
  coreMode?: string;
  saved?: boolean;
  viewport?: { width: number; height: number };
  deadlineMs?: number;
}): Promise<Setup> {
  const proxies: ChildProcess[] = [];
  const vpn = await startSocks();
  const isp = await startSocks(ISP_LOGIN);
  proxies.push(vpn.proxy, isp.proxy);
  cleanups.push(() => proxies.forEach((proxy) => proxy.kill("SIGKILL")));
  const backendOptions: BackendOptions = { callDeadlineMs: options.deadlineMs };
  let env: Record<string, string> = { QUILLON_SAFE_MODE: "1" };
  if (options.shield) {
    const policyRoot = mkdtempSync(join(tmpdir(), "quillon-page-policies-"));
    cleanups.push(() => rmSync(policyRoot, { recursive: true, force: true }));
    env = { QUILLON_TEST_POLICY_ROOT: policyRoot, FAKE_MIHOMO_MODE: options.coreMode ?? "listen" };
    backendOptions.program = process.env.QUILLON_TESTHOST;
    backendOptions.proxyCore = process.env.QUILLON_FAKE_CORE;
  }
  const backend = startBackend(env, backendOptions);
  cleanups.push(() => backend.close());
  if (options.saved) {
    const answer = await backend.call("save_profile", { profile: profileWith(vpn.port, isp.port) });
    expect(answer).toHaveProperty("ok");
  }
  const page = await browser.context.newPage();
  cleanups.push(() => page.close());
  if (options.viewport) await page.setViewportSize(options.viewport);
  await installBridge(page, backend);
  await page.goto(server.url);
  await page.getByTestId(options.saved ? "shield-view" : "setup-screen").waitFor({ timeout: 30_000 });
  return { backend, page, vpnPort: vpn.port, ispPort: isp.port };
}

function savedProfile(backend: RpcBackend): ServerProfile | null {
  const file = join(backend.dataHome, "quillon", "profile.json");
  return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as ServerProfile) : null;
}

const colourOf = (element: Locator) => element.evaluate((e) => getComputedStyle(e).color);
const shieldState = (page: Page) => page.getByTestId("shield-state").innerText();

/** Texts in the content that the page cuts: wider than their box, or a label broken over lines. */
function cutTexts(page: Page): Promise<string[]> {
  return page.getByTestId("content").evaluate((root) => {
    const cut: string[] = [];
    for (const element of Array.from(root.querySelectorAll<HTMLElement>("*"))) {
      const style = getComputedStyle(element);
      const clips = style.overflowX === "hidden" || style.textOverflow === "ellipsis";
      if (clips && element.scrollWidth > element.clientWidth + 1) cut.push(element.innerText);
    }
    for (const label of Array.from(root.querySelectorAll<HTMLElement>("[data-fact-label]"))) {
      const line = parseFloat(getComputedStyle(label).lineHeight) || 18;
      if (label.getBoundingClientRect().height > line * 1.5) cut.push(label.innerText);
    }
    return cut;
  });
}

describe.runIf(SHIELD_FLOWS)("failed steps leave the page showing what the back end holds", () => {
  it("after a core that exits at its first start, shows the saved profile and the restore buttons", async () => {
    const { page, backend, vpnPort, ispPort } = await open({ shield: true, coreMode: "exit=1" });
    await page.getByText("手动指定本机 VPN 端口（自动识别正常时无需修改）").click();
    await page.getByTestId("local-vpn-panel").locator("input").nth(1).fill(String(vpnPort));
    await page.getByTestId("isp-paste").fill(`127.0.0.1:${ispPort}:${ISP_LOGIN.user}:${ISP_LOGIN.password}`);
    await page.getByTestId("setup-submit").click();
    await expect.poll(() => page.getByTestId("banner").getAttribute("data-kind"), { timeout: 30_000 }).toBe("error");
    await screenshot(page, "states-core-exits-at-start");
    await expect.poll(() => page.getByTestId("status-card").innerText(), WAIT).toContain("已就绪");

    expect(savedProfile(backend)?.isp_landing?.port).toBe(ispPort);
    expect(await page.getByTestId("status-card").innerText()).toContain(`ISP · 127.0.0.1`);
    await openTab(page, "shield");
    expect(await page.getByTestId("shield-view").count()).toBe(1);
    expect(await page.getByTestId("emergency-restore").isEnabled()).toBe(true);
    expect(await shieldState(page)).toBe("护盾已就绪");
    await openTab(page, "connect");
    expect(await page.getByTestId("configured-claim").innerText()).toContain("防泄漏护盾尚未开启");
  });

  it("re-reads the core file after a failed start and after a start, and says on 快速配置 whether the shield is on", async () => {
    const { page, backend } = await open({ shield: true, saved: true });
    const core = join(backend.dataHome, "quillon", "bin", "mihomo");
    const cards = page.getByTestId("info-cards");
    expect(await cards.innerText()).toContain("已就绪");

    rmSync(core);
    await page.getByTestId("shield-toggle").click();
    await expect.poll(() => page.getByTestId("banner").getAttribute("data-kind"), { timeout: 30_000 }).toBe("error");
    await expect.poll(() => page.getByTestId("core-download").count(), WAIT).toBe(1);
    expect(await cards.innerText()).toContain("缺失");
    await screenshot(page, "states-core-removed");

    copyFileSync(process.env.QUILLON_FAKE_CORE!, core);
    await page.getByTestId("shield-toggle").click();
    await expect.poll(() => shieldState(page), { timeout: 30_000 }).toBe("护盾已开启");
    await expect.poll(() => page.getByTestId("core-download").count(), WAIT).toBe(0);
    expect(await cards.innerText()).toContain("已就绪");
    expect(await cards.innerText()).toContain("运行中");
    expect(await page.getByTestId("core-error").count()).toBe(0);
    await screenshot(page, "states-core-back");

    await openTab(page, "connect");
    expect(await page.getByTestId("configured-claim").innerText()).toBe(
      "已自动串联本机 VPN，Claude 流量已严格锁定至你的独享静态住宅 ISP",
    );
    expect(await page.getByTestId("configured-icon").getAttribute("data-active")).toBe("true");
    await openTab(page, "shield");
    await page.getByTestId("shield-toggle").click();
    await expect.poll(() => shieldState(page), { timeout: 30_000 }).toBe("护盾已就绪");
    expect(await cards.innerText()).toContain("待命");
    await openTab(page, "connect");
    expect(await page.getByTestId("configured-claim").innerText()).toContain("防泄漏护盾尚未开启");
    expect(await page.getByTestId("configured-icon").getAttribute("data-active")).toBe("false");
    await screenshot(page, "states-configured-shield-off");
  });
});

describe.runIf(SHIELD_FLOWS)("a back end that stops answering", () => {
  it("says so once, in Chinese, without a second wait, and lets the user retry", async () => {
    const { page, backend } = await open({ shield: true, saved: true, deadlineMs: 3_000 });
    backend.pause();
    const sentBefore = backend.commands.length;
    await page.getByTestId("shield-toggle").click();
    await page.getByTestId("banner").waitFor({ timeout: 15_000 });
    await screenshot(page, "states-no-answer");
    expect(await page.getByTestId("banner-text").innerText()).toBe(NO_ANSWER_TEXT);
    expect(await page.getByTestId("banner").getAttribute("data-kind")).toBe("error");
    expect(backend.commands.slice(sentBefore)).toEqual(["start_shield"]);
    expect(await page.getByTestId("shield-toggle").getAttribute("aria-busy")).not.toBe("true");

    await page.getByTestId("routing-mode").getByText("全局严格").click();
    await expect.poll(() => page.getByTestId("routing-mode").getAttribute("aria-busy"), WAIT).toBe("true");
    await expect.poll(() => page.getByTestId("routing-mode").getAttribute("aria-busy"), { timeout: 15_000 }).toBe("false");
    expect(await page.getByTestId("banner-text").innerText()).toBe(NO_ANSWER_TEXT);
    expect(await page.getByTestId("banner").count()).toBe(1);

    backend.resume();
    await page.getByTestId("banner-retry").click();
    await expect.poll(() => page.getByTestId("banner-text").innerText(), { timeout: 15_000 }).toContain("全局严格模式");
    expect(savedProfile(backend)?.routing_mode).toBe("global");
  });

  it("shows a neutral loading state at start-up, not the first-time setup", async () => {
    const { page, backend } = await open({ shield: true, saved: true, deadlineMs: 3_000 });
    backend.pause();
    await page.reload();
    await page.getByTestId("content").waitFor();
    await page.waitForTimeout(500);
    await screenshot(page, "states-startup-waiting");
    expect(await page.getByTestId("startup-loading").count()).toBe(1);
    expect(await page.getByTestId("setup-screen").count()).toBe(0);
    expect(await page.getByTestId("status-card").innerText()).not.toContain("待配置");
    expect(await page.locator("[data-tab][aria-current]").count()).toBe(0);

    await page.getByTestId("startup-error").waitFor({ timeout: 15_000 });
    expect(await page.getByTestId("startup-error-text").innerText()).toBe(`初始化状态失败：${NO_ANSWER_TEXT}`);
    backend.resume();
    await page.getByTestId("startup-retry").click();
    await page.getByTestId("shield-view").waitFor({ timeout: 15_000 });
  });
});

describe("asking before a clear, and saying what is wrong beside the field", () => {
  it("asks before it clears the profile and names what goes", async () => {
    const { page, backend, ispPort } = await open({ saved: true });
    await openTab(page, "connect");
    await page.getByTestId("clear-profile").click();
    const text = await page.getByTestId("clear-confirm-text").innerText();
    expect(text).toContain(`静态 ISP 127.0.0.1:${ispPort}（含账密）`);
    expect(text).toContain("无法恢复");
    await screenshot(page, "states-clear-confirm");
    expect(savedProfile(backend)).not.toBeNull();

    await page.getByRole("button", { name: "取消", exact: true }).click();
    expect(await page.getByTestId("clear-confirm").count()).toBe(0);
    expect(savedProfile(backend)).not.toBeNull();

    await page.getByTestId("clear-profile").click();
    await page.getByTestId("clear-confirm-yes").click();
    await page.getByTestId("setup-screen").waitFor();
    expect(savedProfile(backend)).toBeNull();
  });

  it("reads a spaced line, names a bad port beside its field, and saves what was read", async () => {
    const { page, backend, vpnPort } = await open({});
    await page.getByTestId("isp-paste").fill("127.0.0.1 11080\tisp   secret");
    expect(await page.getByTestId("paste-recognised").innerText()).toContain("已识别：127.0.0.1:11080 · 含账密");

    await page.getByText("展开分项填写").click();
    await page.getByTestId("fields-port").fill("99999");
    const problem = page.getByTestId("fields-port-problem");
    expect(await problem.innerText()).toBe(PORT_INVALID);
    expect(await colourOf(problem)).toBe(DANGER_INK);
    expect(await page.getByTestId("setup-submit").isDisabled()).toBe(true);
    await screenshot(page, "states-fields-bad-port");

    await page.getByTestId("fields-port").fill("11080");
    expect(await problem.count()).toBe(0);
    await page.getByText("手动指定本机 VPN 端口（自动识别正常时无需修改）").click();
    await page.getByTestId("local-vpn-panel").locator("input").nth(1).fill(String(vpnPort));
    await page.getByTestId("setup-submit").click();
    await page.getByTestId("shield-view").waitFor();
    expect(savedProfile(backend)?.isp_landing).toMatchObject({ server: "127.0.0.1", port: 11080, username: "isp", password: "secret" });
  });

  it("says in the error colour why the ISP editor does not save", async () => {
    const { page, backend } = await open({ saved: true });
    await page.getByText("更换 ISP").click();
    await page.getByTestId("editor-port").fill("");
    await page.getByTestId("editor-save").click();
    const problem = page.getByTestId("editor-port-problem");
    expect(await problem.innerText()).toBe(PORT_INVALID);
    expect(await colourOf(problem)).toBe(DANGER_INK);
    expect(backend.commands).not.toContain("update_isp_landing");
    await page.getByTestId("editor-port").fill("99999");
    expect(await page.getByTestId("editor-port").inputValue()).toBe("99999");
    expect(await problem.innerText()).toBe(PORT_INVALID);

    await page.getByTestId("editor-paste").fill("不是地址");
    await page.getByTestId("isp-editor").getByRole("button", { name: "识别", exact: true }).click();
    const message = page.getByTestId("editor-paste-message");
    expect(await message.innerText()).toBe("未识别到格式，请粘贴 ISP 的 IP地址:端口:用户名:密码");
    expect(await colourOf(message)).toBe(DANGER_INK);
    await screenshot(page, "states-editor-problems");

    await page.getByTestId("editor-paste").fill("127.0.0.1 11081 isp secret");
    await page.getByTestId("isp-editor").getByRole("button", { name: "识别", exact: true }).click();
    expect(await colourOf(message)).not.toBe(DANGER_INK);
    expect(await problem.count()).toBe(0);
  });
});

describe("one claim per fact, and failures that the back end answered", () => {
  it("says the same of the strict mode twice, names the guard's browsers, the preview's secret and a refused window", async () => {
    const { page } = await open({ saved: true });
    await page.getByTestId("routing-mode").getByText("全局严格").click();
    await expect.poll(() => page.getByTestId("banner-text").innerText(), WAIT).toContain("全局严格模式");
    expect(await page.getByTestId("banner-text").innerText()).toContain("强制走静态 ISP 出口");
    expect(await page.getByTestId("routing-description").innerText()).toContain("强制走独享静态 ISP 出口");
    expect(await page.getByTestId("shield-view").innerText()).toContain("覆盖 Chrome / Edge / Brave / Chromium");
    expect(await page.getByTestId("shield-view").innerText()).not.toContain("macOS");

    await openTab(page, "templates");
    expect(await page.getByTestId("preview-secret-note").innerText()).toContain("随机密钥");
    await openTab(page, "check");
    await page.getByTestId("open-ip-check").click();
    await expect.poll(() => page.getByTestId("banner").getAttribute("data-kind"), WAIT).toBe("error");
    expect(await page.getByTestId("banner-text").innerText()).toMatch(/^打开检测视窗失败：/);
    await screenshot(page, "states-ip-window-refused");
  });
});

describe("narrow windows", () => {
  it("cuts nothing at 920×640: the detection line, the info cards and the guard card", async () => {
    const { page, backend, vpnPort, ispPort } = await open({ viewport: { width: 920, height: 640 } });
    await expect.poll(() => page.getByTestId("local-vpn-detail").innerText(), WAIT).not.toContain("正在自动扫描");
    await screenshot(page, "states-920-setup");
    const cutOnSetup = await cutTexts(page);

    await backend.call("save_profile", { profile: profileWith(vpnPort, ispPort) });
    await page.reload();
    await page.getByTestId("shield-view").waitFor();
    await page.getByTestId("info-cards").scrollIntoViewIfNeeded();
    await screenshot(page, "states-920-shield");
    expect({ setup: cutOnSetup, shield: await cutTexts(page) }).toEqual({ setup: [], shield: [] });
    // The guard's explanation keeps at least half the card's width rather than a narrow column.
    const line = await page.getByTestId("env-guard-card").locator("p").first().boundingBox();
    const card = await page.getByTestId("env-guard-card").boundingBox();
    expect(line!.width).toBeGreaterThan(card!.width * 0.5);
  });

  it("keeps the emergency restore reachable under a banner at 1060×740", async () => {
    const { page } = await open({ saved: true, viewport: { width: 1060, height: 740 } });
    await page.getByTestId("routing-mode").getByText("规则模式").click();
    await page.getByTestId("banner").waitFor();
    await screenshot(page, "states-1060-banner");
    const restore = page.getByTestId("emergency-restore");
    const hit = await restore.evaluate((button) => {
      const box = button.getBoundingClientRect();
      const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return top !== null && button.contains(top);
    });
    expect(hit).toBe(true);
  });
});
