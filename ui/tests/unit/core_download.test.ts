import { describe, expect, it, vi } from "vitest";
import { createClient } from "../../src/api/client";
import type { CoreDownloadProgress, ProxyCoreStatus } from "../../src/api/records";
import { CORE_PROGRESS_POLL_MS, createPageStore } from "../../src/store/page_store";
import { percentOf, sizeText } from "../../src/helpers/download_figures";
import { deferred, fakeBridge, Rejection, type Answer } from "./fake_bridge";
import { SAFETY } from "./fixtures";

const IDLE: CoreDownloadProgress = { phase: "idle", running: false, file: "", received_bytes: 0, expected_bytes: 0, error: "" };
const DRIPPING: CoreDownloadProgress = { ...IDLE, phase: "downloading", running: true, file: "core.gz", received_bytes: 3 * 1024 * 1024, expected_bytes: 6 * 1024 * 1024 };
const INSTALLED: ProxyCoreStatus = {
  installed: true,
  path: "/data/quillon/bin/mihomo",
  version: "Mihomo Meta v1.19.30 linux amd64",
  problem: null,
  geodata: [{ name: "GeoSite.dat", present: true }],
  download: { ...IDLE, phase: "done" },
};

function setup(answers: Record<string, Answer>) {
  const bridge = fakeBridge(answers);
  const store = createPageStore(createClient(bridge, () => undefined));
  store.setState({ safety: { ...SAFETY, mihomo_binary_found: false } });
  return { bridge, store, state: () => store.getState() };
}

describe("the core download's figures", () => {
  it("shows sizes in KB below one MB and in MB with one decimal above", () => {
    const cases: [number, string][] = [[0, "0 KB"], [1536, "2 KB"], [1024 * 1024, "1.0 MB"], [5.26 * 1024 * 1024, "5.3 MB"]];
    for (const [bytes, text] of cases) expect(sizeText(bytes)).toBe(text);
  });

  it("gives a whole percent, none without a length, and never above 100", () => {
    const cases: [number, number, number | null][] = [[0, 100, 0], [1, 3, 33], [3, 3, 100], [5, 3, 100], [7, 0, null]];
    for (const [received, expected, percent] of cases)
      expect(percentOf({ ...IDLE, received_bytes: received, expected_bytes: expected })).toBe(percent);
  });
});

describe("installProxyCore", () => {
  it("polls the progress while the download runs, then shows the core as found", async () => {
    vi.useFakeTimers();
    try {
      const install = deferred<ProxyCoreStatus>();
      const { bridge, state } = setup({
        install_proxy_core: () => install.promise,
        get_proxy_core_status: { ...INSTALLED, installed: false, download: DRIPPING },
        get_environment_safety: { ...SAFETY, mihomo_binary_found: true },
      });
      const running = state().installProxyCore();
      expect(state().coreInstalling).toBe(true);
      await vi.advanceTimersByTimeAsync(CORE_PROGRESS_POLL_MS * 2 + 10);
      expect(state().coreProgress).toEqual(DRIPPING);
      const polls = bridge.commands().filter((c) => c === "get_proxy_core_status").length;
      expect(polls).toBe(2);
      install.resolve(INSTALLED);
      await running;
      await vi.advanceTimersByTimeAsync(CORE_PROGRESS_POLL_MS * 3);
      expect(bridge.commands().filter((c) => c === "get_proxy_core_status").length).toBe(polls);
      expect(state().coreInstalling).toBe(false);
      expect(state().safety?.mihomo_binary_found).toBe(true);
      expect(state().banner).toEqual({ kind: "success", text: "mihomo 内核已下载并校验通过（Mihomo Meta v1.19.30 linux amd64）" });
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps the back end's sentence when the download is refused, and stops polling", async () => {
    vi.useFakeTimers();
    try {
      const { bridge, state } = setup({
        install_proxy_core: new Rejection("「core.gz」的 SHA-256 校验值与发布方给出的不符"),
        get_proxy_core_status: INSTALLED,
      });
      await state().installProxyCore();
      await vi.advanceTimersByTimeAsync(CORE_PROGRESS_POLL_MS * 3);
      expect(state().coreError).toBe("「core.gz」的 SHA-256 校验值与发布方给出的不符");
      expect(state().coreInstalling).toBe(false);
      expect(state().safety?.mihomo_binary_found).toBe(false);
      expect(bridge.commands()).not.toContain("get_proxy_core_status");
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts one download at a time, and a cancel asks the back end", async () => {
    const install = deferred<ProxyCoreStatus>();
    const { bridge, state } = setup({
      install_proxy_core: () => install.promise,
      cancel_proxy_core_install: IDLE,
      get_proxy_core_status: INSTALLED,
    });
    const first = state().installProxyCore();
    await state().installProxyCore();
    await state().cancelProxyCoreInstall();
    install.reject("已取消下载 mihomo 内核，原有文件保持不变。");
    await first;
    expect(bridge.commands().filter((c) => c === "install_proxy_core")).toHaveLength(1);
    expect(bridge.commands()).toContain("cancel_proxy_core_install");
    expect(state().coreError).toBe("已取消下载 mihomo 内核，原有文件保持不变。");
  });
});
