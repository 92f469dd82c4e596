// The real back end for page flows: a `quillon rpc` child speaking JSON lines, with its own data
// and settings folders, and a bridge in the page that forwards every invoke to it.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Page } from "playwright-core";

export type RpcAnswer = { ok: unknown } | { error: string };

export interface RpcBackend {
  dataHome: string;
  /** The folder holding its data, settings and runtime folders. */
  home: string;
  call(command: string, args: object): Promise<RpcAnswer>;
  /** Every command the page sent, in order. */
  commands: string[];
  /** Stops the back end where it stands (SIGSTOP): calls go unanswered until `resume`. */
  pause(): void;
  resume(): void;
  close(): Promise<void>;
  /** Ends the program at once, without its exit cleanup, the way a crash would. */
  kill(): Promise<void>;
}

const CALL_DEADLINE_MS = 20_000;

export interface BackendOptions {
  /** The program to run instead of QUILLON_BIN (for example the test host). */
  program?: string;
  /** A stand-in proxy core, placed where the back end looks for the core. */
  proxyCore?: string;
  /** How long a call waits for its answer before the bridge gives up on it. */
  callDeadlineMs?: number;
  /** The home of an earlier back end to run in; it is then left in place at the end. */
  home?: string;
}

export function startBackend(extraEnv: Record<string, string> = {}, options: BackendOptions = {}): RpcBackend {
  const binary = options.program ?? process.env.QUILLON_BIN;
  const deadline = options.callDeadlineMs ?? CALL_DEADLINE_MS;
  if (!binary) throw new Error("QUILLON_BIN names the quillon program to test");
  const home = options.home ?? mkdtempSync(join(tmpdir(), "quillon-page-backend-"));
  const dataHome = join(home, "data");
  if (options.proxyCore) {
    const bin = join(dataHome, "quillon", "bin");
    mkdirSync(bin, { recursive: true });
    // An earlier back end's core in the same home may still be ending: its file is kept.
    if (!existsSync(join(bin, "mihomo"))) {
      copyFileSync(options.proxyCore, join(bin, "mihomo"));
      chmodSync(join(bin, "mihomo"), 0o755);
    }
  }
  const child: ChildProcessWithoutNullStreams = spawn(binary, ["rpc"], {
    env: {
      PATH: process.env.PATH ?? "/usr/bin:/bin",
      HOME: home,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_RUNTIME_DIR: join(home, "run"),
      GSETTINGS_BACKEND: "keyfile",
      // No system bus: the time zone is read from nowhere rather than from this machine.
      DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(home, "no-system-bus")}`,
      ...extraEnv,
    },
    stdio: ["pipe", "pipe", "pipe"],
  });

  const pending = new Map<number, (answer: RpcAnswer) => void>();
  const commands: string[] = [];
  let nextId = 1;
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line) as { id: number } & RpcAnswer;
    pending.get(answer.id)?.(answer);
    pending.delete(answer.id);
  });
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));

  return {
    dataHome,
    home,
    commands,
    call(command, args) {
      const id = nextId++;
      commands.push(command);
      return new Promise<RpcAnswer>((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no answer to ${command} within ${deadline} ms; stderr: ${stderr}`)), deadline);
        pending.set(id, (answer) => {
          clearTimeout(timer);
          resolve(answer);
        });
        child.stdin.write(JSON.stringify({ id, command, args }) + "\n");
      });
    },
    pause: () => void child.kill("SIGSTOP"),
    resume: () => void child.kill("SIGCONT"),
    async close() {
      child.kill("SIGCONT");
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      await exited;
      clearTimeout(timer);
      if (!options.home) rmSync(home, { recursive: true, force: true });
    },
    async kill() {
      child.kill("SIGKILL");
      await exited;
    },
  };
}

/** Installs the desktop shell's bridge in the page, carried by the back end. */
export async function installBridge(page: Page, backend: RpcBackend): Promise<string[]> {
  const opened: string[] = [];
  await page.exposeFunction("__quillonRpc", (command: string, args: object) => backend.call(command, args));
  await page.exposeFunction("__quillonOpen", (url: string) => void opened.push(url));
  await page.addInitScript(() => {
    const w = window as unknown as {
      __quillonRpc(command: string, args: object): Promise<{ ok?: unknown; error?: string }>;
      __quillonOpen(url: string): Promise<void>;
      quillonBridge: unknown;
    };
    w.quillonBridge = {
      async invoke(command: string, args: object) {
        const answer = await w.__quillonRpc(command, args);
        if ("error" in answer) throw answer.error;
        return answer.ok;
      },
      openExternal: (url: string) => w.__quillonOpen(url),
    };
  });
  return opened;
}
