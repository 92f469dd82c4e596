// Opens the page quillon.exe serves (under Wine) in Debian's Chromium, as the app window would:
// the address with the launch's secret in its fragment. Checks that the page reaches the back end
// through its HTTP bridge (a fresh profile shows the setup screen, read by a bridge call), that the
// secret left the address, and saves a screenshot.
//   node page_in_chromium.mjs URL SCREENSHOT.png
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const playwright = join(process.env.QUILLON_UI_ROOT, "node_modules", "playwright-core", "index.mjs");
const { chromium } = await import(pathToFileURL(playwright).href);

const [url, screenshotPath] = process.argv.slice(2);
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
  await page.getByTestId("setup-screen").waitFor({ timeout: 30_000 });
  const shown = page.url();
  if (shown.includes("#")) throw new Error(`the secret stayed in the address: ${shown}`);
  await page.screenshot({ path: screenshotPath });
  console.log(JSON.stringify({ shown }));
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
