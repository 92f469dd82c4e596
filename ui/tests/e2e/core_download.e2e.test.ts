// The proxy core's download on the page, against the real back end (the test host, so the
// publisher's addresses are a loopback stand-in): a refused file, a cancel midway, then a good
// download with its progress, each leaving the page in the state the back end reports.
import { createHash } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer, type Server, type ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ServerProfile } from "../../src/api/records";
import { encode_sync_code } from "../../src/helpers/sync_code";
import { PAGE_DIST, launchBrowser, screenshot, type Browser } from "./support/browser";
import { installBridge, startBackend, type RpcBackend } from "./support/rpc_backend";
import { servePage, type PageServer } from "./support/static_server";

const LANDED = Boolean(process.env.QUILLON_TESTHOST);

const ASSET = "mihomo-linux-amd64-v1.19.30.gz";
const CORE = "#!/bin/sh\n[ \"$1\" = -v ] && echo 'Mihomo Meta v1.19.30 linux amd64 with go1.24.4'\nexit 0\n";
// Padding makes the archive long enough to arrive in several visible steps.
const ARCHIVE = gzipSync(CORE + "#".repeat(64 * 1024), { level: 0 });
const GEODATA: Record<string, string> = { "geosite.dat": "stand-in geosite\n", "country.mmdb": "stand-in mmdb\n" };

const sha256 = (bytes: Buffer | string) => createHash("sha256").update(bytes).digest("hex");

const PROFILE: ServerProfile = {
  relay_mode: "local_vpn",
  local_vpn: { kind: "local_proxy", protocol: "socks5", host: "127.0.0.1", port: 7897, process_name: null, label: "本机 VPN" },
  label: "下载测试",
  server_ip: "127.0.0.1:7897",
  provisioned_at: "2026-01-02T03:04:05+00:00",
  reality: { port: 0, uuid: "", public_key: "", short_id: "", sni: "", flow: "" },
  hysteria2: { port: 0, password: "", sni: "", sha256_pin: "" },
  isp_landing: {
    enabled: true, protocol: "socks5", explicit_protocol: true, server: "127.0.0.2", port: 1080,
    username: "", password: "", scope: "ai_only",
  },
  routing_mode: "rule",
  xray_version: null,
  hysteria_version: null,
};

/** The publisher's stand-in; `digest` is what the listing states for the archive. */
class Publisher {
  digest = sha256(ARCHIVE);
  server: Server;
  base = "";

  constructor() {
    this.server = createServer((request, response) => this.answer(request.url ?? "/", response));
  }

  async listen(): Promise<void> {
    await new Promise<void>((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    const { port } = this.server.address() as { port: number };
    this.base = `http://127.0.0.1:${port}`;
  }

  private answer(path: string, response: ServerResponse): void {
    if (path === "/core/releases/latest") {
      const assets = [{ name: ASSET, browser_download_url: `${this.base}/files/${ASSET}`, size: ARCHIVE.length, digest: `sha256:${this.digest}` }];
      response.end(JSON.stringify({ tag_name: "v1.19.30", assets }));
    } else if (path === `/files/${ASSET}`) {
      void this.drip(response);
    } else if (path.startsWith("/geodata/")) {
      const name = path.slice("/geodata/".length);
      const plain = name.replace(/\.sha256sum$/, "");
      if (!(plain in GEODATA)) {
        response.statusCode = 404;
        response.end();
      } else {
        response.end(name.endsWith(".sha256sum") ? `${sha256(GEODATA[plain])}  ${plain}\n` : GEODATA[plain]);
      }
    } else {
      response.statusCode = 404;
      response.end();
    }
  }

  // Eight pieces, 300 ms apart: the page's polling sees the bytes grow.
  private async drip(response: ServerResponse): Promise<void> {
    response.writeHead(200, { "Content-Length": String(ARCHIVE.length) });
    const piece = Math.ceil(ARCHIVE.length / 8);
    for (let offset = 0; offset < ARCHIVE.length && !response.destroyed; offset += piece) {
      await new Promise((resolve) => setTimeout(resolve, 300));
      response.write(ARCHIVE.subarray(offset, offset + piece));
    }
    response.end();
  }

  close(): Promise<void> {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

describe.skipIf(!LANDED)("the proxy core's download on the page", () => {
  const publisher = new Publisher();
  let server: PageServer;
  let browser: Browser;
  let backend: RpcBackend;
  let page: Page;
  let policyRoot = "";

  beforeAll(async () => {
    await publisher.listen();
    policyRoot = mkdtempSync(join(tmpdir(), "quillon-page-policies-"));
    server = await servePage(PAGE_DIST);
    browser = await launchBrowser();
    backend = startBackend(
      { QUILLON_SAFE_MODE: "1", QUILLON_TEST_OUTSIDE_BASE: publisher.base, QUILLON_TEST_POLICY_ROOT: policyRoot },
      { program: process.env.QUILLON_TESTHOST },
    );
    page = await browser.context.newPage();
    await installBridge(page, backend);
    await page.goto(server.url);
    await page.getByTestId("setup-screen").waitFor();
    await page.getByText("已有另一台电脑的 qln:// 同步码？点此导入").click();
    await page.getByPlaceholder("将另一台电脑上复制的同步码粘到这里，自动同步全部配置").fill(encode_sync_code(PROFILE));
    await page.getByText("立即导入").click();
    await page.getByTestId("shield-view").waitFor();
  });

  afterAll(async () => {
    await page?.close();
    await backend?.close();
    await browser?.close();
    await server?.close();
    await publisher.close();
    if (policyRoot) rmSync(policyRoot, { recursive: true, force: true });
  });

  it("shows the missing core and reads no core status at start-up", async () => {
    await page.getByTestId("core-download").waitFor();
    expect(await page.getByTestId("info-cards").innerText()).toContain("缺失");
    expect(backend.commands).not.toContain("get_proxy_core_status");
  });

  it("refuses an archive whose checksum differs from the stated one, in a sentence", async () => {
    publisher.digest = "0".repeat(64);
    await page.getByTestId("core-download").click();
    await page.getByTestId("core-error").waitFor({ timeout: 20_000 });
    expect(await page.getByTestId("core-error").innerText()).toBe(
      `下载内核失败：「${ASSET}」的 SHA-256 校验值与发布方给出的不符，文件可能已损坏或被篡改，已拒绝安装。`,
    );
    expect(await page.getByTestId("core-download").isVisible()).toBe(true);
    await screenshot(page, "core-download-refused");
    publisher.digest = sha256(ARCHIVE);
  });

  it("cancels a download midway and offers it again", async () => {
    await page.getByTestId("core-download").click();
    await expect.poll(() => page.getByTestId("core-progress-size").innerText().catch(() => ""), { timeout: 20_000 })
      .toMatch(/^\d+% · /);
    await page.getByTestId("core-cancel").click();
    await page.getByTestId("core-error").waitFor({ timeout: 20_000 });
    expect(await page.getByTestId("core-error").innerText()).toBe("下载内核失败：已取消下载 mihomo 内核，原有文件保持不变。");
    expect(await page.getByTestId("info-cards").innerText()).toContain("缺失");
  });

  it("downloads, shows the progress in percent and size, and then the core as ready", async () => {
    await page.getByTestId("core-download").click();
    const seen = new Set<string>();
    await expect.poll(async () => {
      const size = await page.getByTestId("core-progress-size").innerText().catch(() => "");
      if (size) seen.add(size);
      return page.getByTestId("info-cards").innerText();
    }, { timeout: 30_000, interval: 100 }).toContain("已就绪");
    const percents = [...seen].map((text) => Number(/^(\d+)%/.exec(text)?.[1]));
    expect(percents.some((p) => p > 0 && p < 100)).toBe(true);
    // The archive's size as the page shows it (the small geodata files follow it).
    const archiveSize = ` / ${Math.round(ARCHIVE.length / 1024)} KB`;
    expect([...seen].some((text) => text.endsWith(archiveSize))).toBe(true);
    expect(await page.getByTestId("banner-text").innerText()).toBe(
      "mihomo 内核已下载并校验通过（Mihomo Meta v1.19.30 linux amd64 with go1.24.4）",
    );
    await screenshot(page, "core-download-done");
  });
});
