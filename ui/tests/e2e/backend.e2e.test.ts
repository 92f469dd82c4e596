// The page against the real back end: every invoke goes through a `quillon rpc` child with its
// own data folder, so what the page shows is what the program really answered and saved.
// Nothing on this machine's network settings, browser policies or time zone may change during a
// test: the first flows run in safe mode, the shield flow against private stand-ins.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ServerProfile } from "../../src/api/records";
import { encode_sync_code } from "../../src/helpers/sync_code";
import { PAGE_DIST, launchBrowser, openTab, screenshot, type Browser } from "./support/browser";
import { installBridge, startBackend, type RpcBackend } from "./support/rpc_backend";
import { freePort, waitForPort } from "./support/loopback";
import { servePage, type PageServer } from "./support/static_server";

// The shield flow needs the test host program and the stand-in proxy core of the back end's tests.
const SHIELD_FLOW_LANDED = Boolean(process.env.QUILLON_TESTHOST && process.env.QUILLON_FAKE_CORE);

const IMPORTED: ServerProfile = {
  relay_mode: "local_vpn",
  local_vpn: { kind: "local_proxy", protocol: "socks5", host: "127.0.0.1", port: 7897, process_name: null, label: "本机 VPN (127.0.0.1:7897)" },
  label: "家里电脑 <b>同步</b>",
  server_ip: "127.0.0.1:7897",
  provisioned_at: "2026-01-02T03:04:05+00:00",
  reality: { port: 0, uuid: "", public_key: "", short_id: "", sni: "", flow: "" },
  hysteria2: { port: 0, password: "", sni: "", sha256_pin: "" },
  isp_landing: {
    enabled: true, protocol: "socks5", explicit_protocol: true, server: "127.0.0.2", port: 1080,
    username: "用户", password: "秘密:pass", scope: "ai_only",
  },
  routing_mode: "rule",
  xray_version: null,
  hysteria_version: null,
};

let server: PageServer;
let browser: Browser;

beforeAll(async () => {
  server = await servePage(PAGE_DIST);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function openWith(backend: RpcBackend): Promise<Page> {
  const page = await browser.context.newPage();
  await installBridge(page, backend);
  await page.goto(server.url);
  return page;
}

function savedProfile(backend: RpcBackend): ServerProfile | null {
  const file = join(backend.dataHome, "quillon", "profile.json");
  return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as ServerProfile) : null;
}

describe("the page on the real back end, in safe mode", () => {
  let backend: RpcBackend;
  let page: Page;

  beforeAll(async () => {
    backend = startBackend({ QUILLON_SAFE_MODE: "1" });
    page = await openWith(backend);
  });

  afterAll(async () => {
    await page?.close();
    await backend?.close();
  });

  it("starts on quick setup with nothing saved and reads the state once", async () => {
    await page.getByTestId("setup-screen").waitFor();
    await expect.poll(() => backend.commands.slice(0, 4).sort()).toEqual(
      ["get_env_guard_status", "get_environment_safety", "get_shield_status", "load_profile"],
    );
    expect(await page.getByTestId("status-card").innerText()).toContain("待配置");
    await screenshot(page, "backend-connect");
  });

  it("imports a profile by sync code and saves it exactly", async () => {
    await page.getByText("已有另一台电脑的 qln:// 同步码？点此导入").click();
    await page.getByPlaceholder("将另一台电脑上复制的同步码粘到这里，自动同步全部配置").fill(encode_sync_code(IMPORTED));
    await page.getByText("立即导入").click();
    await page.getByTestId("banner").waitFor();
    expect(await page.getByTestId("banner-text").innerText()).toBe("已导入配置档案：家里电脑 <b>同步</b>");
    await page.getByTestId("shield-view").waitFor();
    // Saved with the terminals' switch at its default, which the sync code does not carry.
    expect(savedProfile(backend)).toEqual({ ...IMPORTED, terminal_proxy: true });
    expect(await page.getByTestId("status-card").innerText()).toContain("ISP · 127.0.0.2");
    expect(await page.getByTestId("shield-subtitle").innerText()).toContain("家里电脑 <b>同步</b> ·");
    expect(await page.locator("b").count()).toBe(0);
    await screenshot(page, "backend-shield");
  });

  it("reviews the configuration the back end rendered for the profile", async () => {
    await openTab(page, "templates");
    const config = await page.getByTestId("mihomo-config").innerText();
    expect(config).toContain("mixed-port: 17890");
    expect(config).toMatch(/^mode: rule$/m);
    expect(config).toContain("127.0.0.2");
    expect(config).toContain("DEMO_ONLY_CTRL_PASS_WORD");
    await screenshot(page, "backend-templates");
  });

  it("switches to the strict global mode, renders it and keeps it for the next start", async () => {
    await openTab(page, "shield");
    await page.getByTestId("routing-mode").getByText("全局严格").click();
    await expect
      .poll(() => page.getByTestId("banner-text").innerText())
      .toBe("已切换为「全局严格模式」：除局域网外，全部外部连接强制走静态 ISP 出口。");
    expect(await page.getByTestId("routing-description").innerText()).toContain("全局严格模式");
    await openTab(page, "templates");
    await expect.poll(() => page.getByTestId("mihomo-config").innerText()).toMatch(/^mode: global$/m);
    expect(savedProfile(backend)?.routing_mode).toBe("global");
  });

  it("keeps the host locked: no shield switch, and the setup button only saves", async () => {
    await openTab(page, "shield");
    expect(await page.getByTestId("shield-state").innerText()).toBe("宿主机 Safe Mode");
    expect(await page.getByTestId("shield-toggle").isDisabled()).toBe(true);
    expect(await page.getByTestId("safety-line").innerText()).toContain("Safe Mode（只读）");
  });

  it("shows the check-up tab with the saved landing as the reference", async () => {
    await openTab(page, "check");
    expect(await page.getByText("比对基准：静态 ISP 127.0.0.2").count()).toBe(1);
    await screenshot(page, "backend-check");
  });

  it("opens on the shield tab after a reload, with the profile read back from the file", async () => {
    await page.reload();
    await page.getByTestId("shield-view").waitFor();
    expect(await page.getByTestId("status-card").innerText()).toContain("已就绪");
  });

  it("clears the profile and its file, and returns to quick setup", async () => {
    await openTab(page, "connect");
    await page.getByText("清除当前配置").click();
    await page.getByTestId("clear-confirm-yes").click();
    await page.getByTestId("setup-screen").waitFor();
    expect(await page.getByTestId("banner-text").innerText()).toBe("已清除当前配置，可重新粘贴静态 ISP 快速开始。");
    expect(savedProfile(backend)).toBeNull();
    expect(await page.getByTestId("setup-submit").innerText()).toContain("保存静态 ISP 并预览规则");
  });
});

// Quick setup to a running shield, outside safe mode, on loopback: microsocks stands in for the
// local VPN and for the static ISP, the back end's stand-in core listens on 127.0.0.1:17890, the
// system proxy is a private GNOME keyfile and the browser policies live under a temporary root.
describe.runIf(SHIELD_FLOW_LANDED)("quick setup to a running shield on the real back end", () => {
  let LOCAL_VPN_PORT = 0;
  let ISP_LINE = "";
  const proxies: ChildProcess[] = [];
  let policyRoot = "";
  let backend: RpcBackend;
  let page: Page;

  // The outside services' stand-in: the start's proof of the chain asks the ISP for a tunnel to
  // it (and sends nothing through), every other request gets a 404 at once.
  const outside = createServer((socket) => {
    socket.on("data", () => socket.end("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    socket.on("error", () => undefined);
  });

  beforeAll(async () => {
    await new Promise<void>((resolve) => outside.listen(0, "127.0.0.1", resolve));
    const outsidePort = (outside.address() as { port: number }).port;
    const [vpnPort, ispPort] = [await freePort(), await freePort()];
    for (const port of [vpnPort, ispPort]) {
      proxies.push(spawn("microsocks", ["-i", "127.0.0.1", "-p", String(port)], { stdio: "ignore" }));
      await waitForPort(port);
    }
    LOCAL_VPN_PORT = vpnPort;
    ISP_LINE = `127.0.0.1:${ispPort}`;
    policyRoot = mkdtempSync(join(tmpdir(), "quillon-page-policies-"));
    backend = startBackend(
      {
        QUILLON_TEST_POLICY_ROOT: policyRoot,
        FAKE_MIHOMO_MODE: "listen",
        QUILLON_TEST_OUTSIDE_BASE: `http://127.0.0.1:${outsidePort}`,
      },
      { program: process.env.QUILLON_TESTHOST, proxyCore: process.env.QUILLON_FAKE_CORE },
    );
    page = await openWith(backend);
    await page.getByTestId("setup-screen").waitFor();
  });

  afterAll(async () => {
    await page?.close();
    await backend?.close();
    for (const proxy of proxies) proxy.kill("SIGKILL");
    if (policyRoot) rmSync(policyRoot, { recursive: true, force: true });
    outside.close();
  });

  it("saves the pasted landing and switches the shield on in one click", async () => {
    await page.getByText("手动指定本机 VPN 端口（自动识别正常时无需修改）").click();
    await page.getByTestId("local-vpn-panel").locator("input").nth(1).fill(String(LOCAL_VPN_PORT));
    await page.getByTestId("isp-paste").fill(ISP_LINE);
    await page.getByTestId("setup-submit").click();
    await page.getByTestId("shield-view").waitFor();
    await expect.poll(() => page.getByTestId("shield-state").innerText(), { timeout: 30_000 }).toBe("护盾已开启");
    // No time zone service answers here: the guard's time zone is the one part that did not work,
    // and the banner says so in warning colour instead of a green success.
    expect(await page.getByTestId("banner").getAttribute("data-kind")).toBe("warning");
    expect(await page.getByTestId("banner-text").innerText()).toContain("无法读取当前系统时区");
    expect(await page.getByTestId("guard-problem").innerText()).toContain("请在系统设置中手动将时区改为");
    expect(await page.getByTestId("status-block").innerText()).toContain("实时防护中"); // the chain answered
    expect(await page.getByTestId("shield-problem").count()).toBe(0);
    await screenshot(page, "backend-shield-running");
  });

  it("runs the check-up through the running shield", async () => {
    await openTab(page, "check");
    await page.getByTestId("run-health-check").click();
    await page.getByTestId("health-report").waitFor({ timeout: 30_000 });
    expect(await page.getByTestId("probe-row").count()).toBe(4);
    await screenshot(page, "backend-check-report");
  });

  it("switches the shield off and restores the network", async () => {
    await openTab(page, "shield");
    await page.getByTestId("shield-toggle").click();
    await expect.poll(() => page.getByTestId("shield-state").innerText()).toBe("护盾已就绪");
    await page.getByTestId("emergency-restore").click();
    await expect.poll(() => page.getByTestId("banner").getAttribute("data-kind")).toBe("success");
  });
});
