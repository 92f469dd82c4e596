// Opens the page quillon.exe serves (under Wine) in Debian's Chromium, as the app window would:
// the address with the launch's secret in its fragment, checks that the secret left the address,
// acts one step of the user's, and saves a screenshot.
//   node page_in_chromium.mjs URL SCREENSHOT.png [STEP [ARGS…]]
// Steps: start (default; a fresh profile shows the setup screen, read through the HTTP bridge),
// setup VPN-PORT ISP-LINE [VPN-HOST] (quick setup with a manual VPN port, to a running shield),
// checkup (the check-up tab's standard check-up; prints its report's text), stop (the shield
// switched off, then the emergency restore), gone PID VPN-PORT ISP-LINE (the program PID ended
// while the setup screen is shown, then quick setup: the page says the back end did not answer).
// A step may print what it read, in the JSON line printed at the end.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const playwright = join(process.env.QUILLON_UI_ROOT, "node_modules", "playwright-core", "index.mjs");
const { chromium } = await import(pathToFileURL(playwright).href);

const [url, screenshotPath, step = "start", ...stepArgs] = process.argv.slice(2);
const NO_ANSWER_TEXT = "quillon 后台没有应答，操作未完成。请确认 quillon 仍在运行，然后点「重试」。";

async function waitForText(locator, text, timeout = 60_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const shown = await locator.innerText().catch(() => "");
    if (shown === text) return;
    if (Date.now() > deadline) throw new Error(`expected "${text}", the page shows "${shown}"`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// The sidebar's tab, once the first reads have answered (until then the page may still pick the
// tab it opens on, over the click).
async function openTab(page, id, viewId) {
  const tab = page.locator(`button[data-tab="${id}"]`);
  await page.locator('button[data-tab][aria-current="page"]').waitFor({ timeout: 30_000 });
  await tab.click();
  await page.getByTestId(viewId).waitFor({ timeout: 30_000 });
}

const steps = {
  async start(page) {
    await page.getByTestId("setup-screen").waitFor({ timeout: 30_000 });
  },
  async setup(page, vpnPort, ispLine, vpnHost) {
    await fillQuickSetup(page, vpnPort, ispLine, vpnHost);
    await page.getByTestId("shield-view").waitFor({ timeout: 60_000 });
    await waitForText(page.getByTestId("shield-state"), "护盾已开启");
  },
  async gone(page, pid, vpnPort, ispLine) {
    await page.getByTestId("setup-screen").waitFor({ timeout: 30_000 });
    process.kill(Number(pid), "SIGKILL");
    await fillQuickSetup(page, vpnPort, ispLine);
    await waitForText(page.getByTestId("banner-text"), NO_ANSWER_TEXT, 30_000);
    await page.getByTestId("banner-retry").waitFor({ timeout: 5_000 });
  },
  async checkup(page) {
    await page.getByTestId("shield-view").waitFor({ timeout: 30_000 });
    await openTab(page, "check", "check-view");
    await page.getByTestId("run-health-check").click();
    const report = page.getByTestId("health-report");
    await report.waitFor({ timeout: 90_000 });
    await page.locator('[data-testid="run-health-check"][aria-busy="false"]').waitFor({ timeout: 90_000 });
    return { report: await report.innerText() };
  },
  async stop(page) {
    await page.getByTestId("shield-view").waitFor({ timeout: 30_000 });
    await waitForText(page.getByTestId("shield-state"), "护盾已开启");
    await page.getByTestId("shield-toggle").click();
    await waitForText(page.getByTestId("shield-state"), "护盾已就绪");
    // The switch's own notice stays up: the restore button beside it is not covered in a window this size.
    const text = page.getByTestId("banner-text");
    const stopped = await text.innerText();
    await page.getByTestId("emergency-restore").click({ timeout: 5_000 });
    const deadline = Date.now() + 60_000;
    while ((await text.innerText().catch(() => stopped)) === stopped) {
      if (Date.now() > deadline) throw new Error(`the restore changed nothing on the page: "${stopped}"`);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const banner = page.getByTestId("banner");
    if ((await banner.getAttribute("data-kind")) !== "success") throw new Error(await banner.innerText());
  },
};
async function fillQuickSetup(page, vpnPort, ispLine, vpnHost) {
  await page.getByTestId("setup-screen").waitFor({ timeout: 30_000 });
  await page.getByText("手动指定本机 VPN 端口（自动识别正常时无需修改）").click();
  const fields = page.getByTestId("local-vpn-panel").locator("input");
  if (vpnHost) await fields.nth(0).fill(vpnHost);
  await fields.nth(1).fill(vpnPort);
  await page.getByTestId("isp-paste").fill(ispLine);
  await page.getByTestId("setup-submit").click();
}

if (!steps[step]) throw new Error(`unknown step ${step}`);
const profile = mkdtempSync(join(tmpdir(), "quillon-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.QUILLON_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
  viewport: { width: 1060, height: 740 },
  locale: "zh-CN",
  timeout: 30_000,
});
try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  const read = await steps[step](page, ...stepArgs);
  const shown = page.url();
  if (shown.includes("#")) throw new Error(`the secret stayed in the address: ${shown}`);
  await page.screenshot({ path: screenshotPath });
  console.log(JSON.stringify({ shown, ...read }));
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
