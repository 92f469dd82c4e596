// Debian's Chromium, headless, in a fresh profile folder; it never talks to the outside.
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";

export const UI_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

/** The built page: the build folder that ctest names, or the page's own dist/. */
export const PAGE_DIST = process.env.QUILLON_PAGE_DIST ?? join(UI_ROOT, "dist");

export const SCREENSHOT_DIR = process.env.QUILLON_SCREENSHOT_DIR ?? join(UI_ROOT, "test-results", "screenshots");

const CHROMIUM = process.env.QUILLON_CHROMIUM ?? "/usr/bin/chromium";

const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export interface Browser {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

export async function launchBrowser(): Promise<Browser> {
  const profileDir = mkdtempSync(join(tmpdir(), "quillon-chromium-"));
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport: { width: 1280, height: 860 },
    locale: "zh-CN",
    timeout: 30_000,
  });
  context.setDefaultTimeout(10_000);
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      rmSync(profileDir, { recursive: true, force: true });
    },
  };
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`), fullPage: false });
}

/** Clicks a sidebar tab and waits for its view. */
export async function openTab(page: Page, tab: "connect" | "shield" | "check" | "templates"): Promise<void> {
  await page.locator(`[data-tab="${tab}"]`).click();
  await page.locator(`[data-testid="tab-${tab}"]`).waitFor();
}
