// The page opened in a plain browser, with no desktop shell behind it: every screen must still
// be reachable, and the page must say plainly that it is read-only.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PAGE_DIST, launchBrowser, openTab, screenshot, type Browser } from "./support/browser";
import { servePage, type PageServer } from "./support/static_server";

let server: PageServer;
let browser: Browser;

beforeAll(async () => {
  server = await servePage(PAGE_DIST);
  browser = await launchBrowser();
  await browser.page.goto(server.url);
  await browser.page.getByTestId("safety-line").waitFor();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("browser preview", () => {
  it("declares the document as the program's page", async () => {
    const page = browser.page;
    expect(await page.title()).toBe("quillon");
    expect(await page.locator("html").getAttribute("lang")).toBe("zh-CN");
    expect(await page.locator("#root").count()).toBe(1);
  });

  it("shows read-only safe mode and the preview platform in the sidebar footer", async () => {
    const footer = browser.page.getByTestId("safety-line");
    await expect.poll(() => footer.innerText()).toContain("Safe Mode（只读）");
    expect(await footer.innerText()).toContain("BROWSER-PREVIEW");
    expect(await browser.page.getByTestId("status-card").innerText()).toContain("待配置");
  });

  it("names the program's version in the sidebar footer", async () => {
    const version = await browser.page.getByTestId("page-version").innerText();
    // The build passes the program's version; a page built by hand is a development build.
    expect(version).toBe(`quillon ${process.env.QUILLON_VERSION ?? "0.0.0-dev"}`);
  });

  it("opens on quick setup with the preview's local VPN detail", async () => {
    const page = browser.page;
    await page.getByTestId("tab-connect").waitFor();
    expect(await page.locator('[data-tab="connect"]').getAttribute("aria-current")).toBe("page");
    const detail = page.getByTestId("local-vpn-detail");
    await expect.poll(() => detail.innerText()).toBe("浏览器预览模式无法扫描本机 VPN 端口");
    expect(await page.getByTestId("local-vpn-panel").innerText()).toContain("未检测到");
    expect(await page.getByTestId("setup-submit").innerText()).toContain("保存静态 ISP 并预览规则");
    await screenshot(page, "preview-connect");
  });

  it("recognises a pasted line and enables the submit button only then", async () => {
    const page = browser.page;
    const submit = page.getByTestId("setup-submit");
    expect(await submit.isDisabled()).toBe(true);
    await page.getByTestId("isp-paste").fill("1.2.3.4:8080:user:pa:ss");
    expect(await page.getByTestId("paste-recognised").innerText()).toContain("已识别：1.2.3.4:8080 · 含账密");
    expect(await submit.isEnabled()).toBe(true);
    await page.getByTestId("isp-paste").fill("1.2.3.4:1080:user");
    expect(await page.getByText("格式暂未识别，请按「IP地址:端口:用户名:密码」完整粘贴").count()).toBe(1);
    expect(await submit.isDisabled()).toBe(true);
  });

  it("refuses quick setup without a desktop shell and keeps the busy flag clear", async () => {
    const page = browser.page;
    await page.getByTestId("isp-paste").fill("socks5://u:p@10.0.0.8:1080");
    await page.getByTestId("setup-submit").click();
    const banner = page.getByTestId("banner");
    await banner.waitFor();
    expect(await banner.getAttribute("data-kind")).toBe("error");
    expect(await page.getByTestId("setup-submit").isEnabled()).toBe(true);
    await page.getByTestId("banner-close").click();
    await banner.waitFor({ state: "detached" });
  });

  it("rejects a sync code it cannot read, and imports a good one into the page", async () => {
    const page = browser.page;
    await page.getByText("已有另一台电脑的 qln:// 同步码？点此导入").click();
    const area = page.getByPlaceholder("将另一台电脑上复制的同步码粘到这里，自动同步全部配置");
    await area.fill("qln://v1/@@@");
    await page.getByText("立即导入").click();
    await page.getByText("无法识别此同步码，请确认以 qln://v1/ 开头并复制完整。").waitFor();
    await area.fill(" qln://v1/" + Buffer.from(JSON.stringify(PREVIEW_IMPORT)).toString("base64url") + " ");
    await page.getByText("立即导入").click();
    await page.getByTestId("tab-shield").waitFor();
    expect(await page.getByTestId("banner-text").innerText()).toBe("已导入配置档案：<b>导入</b> 测试");
    expect(await page.locator("b").count()).toBe(0);
    await screenshot(page, "preview-shield");
  });

  it("shows the shield tab locked in safe mode with the emergency restore still usable", async () => {
    const page = browser.page;
    expect(await page.getByTestId("shield-state").innerText()).toBe("宿主机 Safe Mode");
    expect(await page.getByTestId("shield-toggle").isDisabled()).toBe(true);
    expect(await page.getByTestId("guard-apply").isDisabled()).toBe(true);
    expect(await page.getByTestId("emergency-restore").isEnabled()).toBe(true);
    expect(await page.getByTestId("safe-mode-note").innerText()).toContain("宿主机保护已锁定：");
  });

  it("switches the routing mode with the preview status", async () => {
    const page = browser.page;
    await page.getByTestId("routing-mode").getByText("全局严格").click();
    await expect
      .poll(() => page.getByTestId("banner-text").innerText())
      .toBe("已切换为「全局严格模式」：除局域网外，全部外部连接强制走静态 ISP 出口。");
    expect(await page.getByTestId("routing-description").innerText()).toContain("全局严格模式");
  });

  it("answers the port probe with the preview's refusal text", async () => {
    const page = browser.page;
    await page.getByText("测试本机 VPN 端口").click();
    expect(await page.getByTestId("port-probe").innerText()).toBe("浏览器预览模式无法发起原生 TCP 探针");
  });

  it("reaches the rules review and the check-up tab", async () => {
    const page = browser.page;
    await openTab(page, "templates");
    expect(await page.getByTestId("mihomo-config").innerText()).toMatch(/^# /);
    await screenshot(page, "preview-templates");
    await openTab(page, "check");
    expect(await page.getByText("ip.net.coffee/claude 标准检测").count()).toBe(1);
    expect(await page.getByText("核验出口锁定、防漂移回落、claude.ai Trace 地区与 IPv6 阻断").count()).toBe(1);
    expect(await page.getByText("比对基准：静态 ISP 203.0.113.7").count()).toBe(1);
    await screenshot(page, "preview-check");
  });

  it("clears the profile and returns to quick setup", async () => {
    const page = browser.page;
    await openTab(page, "connect");
    await page.getByText("清除当前配置").click();
    await page.getByTestId("clear-confirm-yes").click();
    await page.getByTestId("setup-screen").waitFor();
    expect(await page.getByTestId("banner-text").innerText()).toBe("已清除当前配置，可重新粘贴静态 ISP 快速开始。");
    await openTab(page, "shield");
    expect(await page.getByText("尚未填写静态 ISP 信息").count()).toBe(1);
  });
});

const PREVIEW_IMPORT = {
  relay_mode: "local_vpn",
  label: "<b>导入</b> 测试",
  server_ip: "127.0.0.1:7897",
  local_vpn: { host: "127.0.0.1", port: 7897 },
  isp_landing: { enabled: true, server: "203.0.113.7", port: 1080 },
};
