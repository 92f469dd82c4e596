// The greeting after a quillon killed while its shield ran: the page on a new real back end in
// the same folders, with the system proxy (a private GNOME keyfile) still pointing at the dead
// 127.0.0.1:17890. Each way out must leave the host as the user expects: their own setting back
// byte for byte, or a running shield. microsocks stands in for the local VPN and the static ISP,
// the back end's stand-in core for the proxy core.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createConnection, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { PAGE_DIST, launchBrowser, screenshot, type Browser } from "./support/browser";
import { installBridge, startBackend, type RpcBackend } from "./support/rpc_backend";
import { servePage, type PageServer } from "./support/static_server";

const LANDED = Boolean(process.env.QUILLON_TESTHOST && process.env.QUILLON_FAKE_CORE);
const MIXED_PORT = 17890;

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const probe = createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
}

function listens(port: number): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

async function waitForPort(port: number): Promise<void> {
  for (let i = 0; i < 100 && !(await listens(port)); i++) await new Promise((r) => setTimeout(r, 50));
}

describe.runIf(LANDED)("the page after quillon was killed while its shield ran", () => {
  const proxies: ChildProcess[] = [];
  const backends: RpcBackend[] = [];
  const pages: Page[] = [];
  const homes: string[] = [];
  let vpnPort = 0;
  let ispPort = 0;
  let policyRoot = "";
  let server: PageServer;
  let browser: Browser;

  beforeAll(async () => {
    [vpnPort, ispPort] = [await freePort(), await freePort()];
    for (const port of [vpnPort, ispPort]) {
      proxies.push(spawn("microsocks", ["-i", "127.0.0.1", "-p", String(port)], { stdio: "ignore" }));
      await waitForPort(port);
    }
    policyRoot = mkdtempSync(join(tmpdir(), "quillon-page-policies-"));
    server = await servePage(PAGE_DIST);
    browser = await launchBrowser();
  });

  afterEach(async () => {
    for (const page of pages.splice(0)) await page.close();
    for (const backend of backends.splice(0)) await backend.close();
    for (const home of homes.splice(0)) rmSync(home, { recursive: true, force: true });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.close();
    for (const proxy of proxies) proxy.kill("SIGKILL");
    if (policyRoot) rmSync(policyRoot, { recursive: true, force: true });
  });

  function backendIn(home: string): RpcBackend {
    const backend = startBackend(
      { QUILLON_TEST_POLICY_ROOT: policyRoot, FAKE_MIHOMO_MODE: "listen" },
      { program: process.env.QUILLON_TESTHOST, proxyCore: process.env.QUILLON_FAKE_CORE, home },
    );
    backends.push(backend);
    return backend;
  }

  function gsettings(home: string, ...args: string[]): string {
    const done = spawnSync("gsettings", args, {
      env: { ...process.env, XDG_CONFIG_HOME: join(home, "config"), GSETTINGS_BACKEND: "keyfile" },
      encoding: "utf8",
      timeout: 10_000,
    });
    if (done.status !== 0) throw new Error(`gsettings ${args.join(" ")}: ${done.stderr}`);
    return done.stdout.trim();
  }

  const keyfile = (home: string) => readFileSync(join(home, "config", "glib-2.0", "settings", "keyfile"));
  const backupLeft = (home: string) => existsSync(join(home, "data", "quillon", "runtime", "prev_sysproxy.json"));

  /** A home with the user's own manual proxy and a saved profile; answers the keyfile's bytes. */
  function userHome(): { home: string; userKeyfile: Buffer } {
    const home = mkdtempSync(join(tmpdir(), "quillon-left-behind-"));
    homes.push(home);
    // Every key the takeover writes holds a value of the user's, as a setting made in GNOME's panel.
    gsettings(home, "set", "org.gnome.system.proxy", "mode", "manual");
    for (const [protocol, host, port] of [["http", "127.0.0.9", 3128], ["https", "127.0.0.9", 3129], ["socks", "", 0]]) {
      gsettings(home, "set", `org.gnome.system.proxy.${protocol}`, "host", String(host));
      gsettings(home, "set", `org.gnome.system.proxy.${protocol}`, "port", String(port));
    }
    gsettings(home, "set", "org.gnome.system.proxy", "ignore-hosts", "['localhost', '*.corp.example']");
    mkdirSync(join(home, "data", "quillon"), { recursive: true });
    const profile = {
      relay_mode: "local_vpn",
      local_vpn: { kind: "local_proxy", protocol: "socks5", host: "127.0.0.1", port: vpnPort },
      label: "静态 ISP 护盾 (127.0.0.1)",
      server_ip: `127.0.0.1:${vpnPort}`,
      provisioned_at: "2026-12-14T05:06:07+00:00",
      isp_landing: { enabled: true, server: "127.0.0.1", port: ispPort, protocol: "socks5", explicit_protocol: true },
    };
    writeFileSync(join(home, "data", "quillon", "profile.json"), JSON.stringify(profile, null, 2));
    return { home, userKeyfile: keyfile(home) };
  }

  /** Switches the shield on in a first back end, then ends that one killed or cleanly. */
  async function shieldOnThenEnd(home: string, end: "kill" | "close"): Promise<void> {
    const doomed = backendIn(home);
    const started = await doomed.call("start_shield", {});
    expect(started, JSON.stringify(started)).toHaveProperty("ok.shield_active", true);
    expect(gsettings(home, "get", "org.gnome.system.proxy.http", "port")).toBe(String(MIXED_PORT));
    backends.splice(backends.indexOf(doomed), 1);
    await (end === "kill" ? doomed.kill() : doomed.close());
  }

  async function pageOn(backend: RpcBackend): Promise<Page> {
    const page = await browser.context.newPage();
    pages.push(page);
    await installBridge(page, backend);
    await page.goto(server.url);
    await page.getByTestId("shield-view").waitFor();
    return page;
  }

  it.each([
    ["a first start", null],
    ["a start after a clean exit", "close"],
  ] as const)("greets with nothing after %s", async (_name, before) => {
    const { home, userKeyfile } = userHome();
    if (before) await shieldOnThenEnd(home, before);
    const backend = backendIn(home);
    const page = await pageOn(backend);
    await expect.poll(() => backend.commands.includes("get_left_behind")).toBe(true);
    expect(await page.getByTestId("left-behind").count()).toBe(0);
    expect(keyfile(home)).toEqual(userKeyfile);
  });

  it("puts the user's own proxy back byte for byte with 恢复原有网络", async () => {
    const { home, userKeyfile } = userHome();
    await shieldOnThenEnd(home, "kill");
    // The core ends with its killed parent, a moment after it.
    await expect.poll(() => listens(MIXED_PORT), { timeout: 10_000 }).toBe(false);
    const page = await pageOn(backendIn(home));
    await page.getByTestId("left-behind").waitFor();
    expect(await page.getByTestId("left-behind-line").innerText()).toContain("127.0.0.1:17890");
    await screenshot(page, "left-behind");
    await page.getByTestId("left-behind-restore").click();
    await expect.poll(() => page.getByTestId("left-behind").count(), { timeout: 20_000 }).toBe(0);
    expect(keyfile(home)).toEqual(userKeyfile);
    expect(backupLeft(home)).toBe(false);
    expect(await page.getByTestId("shield-state").innerText()).toBe("护盾已就绪");
  });

  it("runs the shield again with 重新开启护盾 and keeps the user's backup", async () => {
    const { home, userKeyfile } = userHome();
    await shieldOnThenEnd(home, "kill");
    const backend = backendIn(home);
    const page = await pageOn(backend);
    await page.getByTestId("left-behind").waitFor();
    await page.getByTestId("left-behind-start").click();
    await expect.poll(() => page.getByTestId("shield-state").innerText(), { timeout: 30_000 }).toBe("护盾已开启");
    await expect.poll(() => page.getByTestId("left-behind").count()).toBe(0);
    expect(await listens(MIXED_PORT)).toBe(true);
    expect(gsettings(home, "get", "org.gnome.system.proxy.http", "port")).toBe(String(MIXED_PORT));
    expect(backupLeft(home)).toBe(true);
    // The backup is still the user's own: a stop now gives their setting back.
    expect(await backend.call("stop_shield", {})).toHaveProperty("ok.sysproxy_active", false);
    expect(keyfile(home)).toEqual(userKeyfile);
  });
});
