// A scripted desktop bridge for view checks in the real browser: each command answers from a
// table (a value, an error text, a list consumed in order, or never), and every call is recorded.
import type { Page } from "playwright-core";

export type Scripted = { ok: unknown } | { error: string } | { never: true } | Scripted[];

export type Script = Record<string, Scripted>;

export async function installScriptedBridge(page: Page, script: Script): Promise<void> {
  await page.addInitScript((tableJson: string) => {
    type Entry = { ok?: unknown; error?: string; never?: true } | Entry[];
    const w = window as unknown as {
      __script: Record<string, Entry>;
      __calls: { command: string; args: unknown }[];
      __opened: string[];
      quillonBridge: unknown;
    };
    w.__script = JSON.parse(tableJson) as Record<string, Entry>;
    w.__calls = [];
    w.__opened = [];
    const copy = (value: unknown): unknown => JSON.parse(JSON.stringify(value ?? null));
    w.quillonBridge = {
      invoke(command: string, args: object) {
        w.__calls.push({ command, args: copy(args) });
        let entry = w.__script[command];
        if (Array.isArray(entry)) entry = entry.length > 1 ? entry.shift()! : entry[0];
        if (!entry || Array.isArray(entry)) return Promise.reject(`unknown command ${command}`);
        if (entry.never) return new Promise(() => undefined);
        if (entry.error !== undefined) return Promise.reject(entry.error);
        return Promise.resolve(copy(entry.ok));
      },
      openExternal(url: string) {
        w.__opened.push(url);
        return Promise.resolve();
      },
    };
  }, JSON.stringify(script));
}

export function calls(page: Page): Promise<{ command: string; args: Record<string, unknown> }[]> {
  return page.evaluate(() => (window as unknown as { __calls: { command: string; args: Record<string, unknown> }[] }).__calls);
}

export function opened(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __opened: string[] }).__opened);
}

/** Changes the answer of one command from now on. */
export function answer(page: Page, command: string, entry: Scripted): Promise<void> {
  return page.evaluate(
    ([name, json]) => {
      (window as unknown as { __script: Record<string, unknown> }).__script[name] = JSON.parse(json);
    },
    [command, JSON.stringify(entry)],
  );
}
