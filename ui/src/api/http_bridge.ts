// The bridge of the Windows program, where the page is served from 127.0.0.1 and shown in a
// browser's app window: each call is a POST of the same JSON message the Linux shell reads, with
// the launch's secret in a header. The secret arrives once in the address's fragment (`#k=…`),
// which the browser never sends to a server; it is kept in memory only and removed from the address.
import type { QuillonBridge } from "./bridge";

export const BRIDGE_PATH = "/bridge";
export const SECRET_HEADER = "X-Quillon-Secret";
const SECRET_PATTERN = /^#k=([0-9a-f]{32,128})$/;

type Fetch = (input: string, init: RequestInit) => Promise<Response>;

/** The secret in the address's fragment, removed from the address; null when there is none. */
export function takeLaunchSecret(location: Location, history: History): string | null {
  const match = SECRET_PATTERN.exec(location.hash);
  if (!match) return null;
  history.replaceState(history.state, "", location.pathname + location.search);
  return match[1];
}

export function createHttpBridge(secret: string, send: Fetch = (input, init) => fetch(input, init)): QuillonBridge {
  async function call(message: object): Promise<unknown> {
    let answer: { ok?: unknown; error?: unknown };
    try {
      const response = await send(BRIDGE_PATH, {
        method: "POST",
        headers: { "Content-Type": "application/json", [SECRET_HEADER]: secret },
        body: JSON.stringify(message),
        cache: "no-store",
        credentials: "omit",
      });
      if (!response.ok) throw new Error(`quillon refused the call (HTTP ${response.status})`);
      answer = (await response.json()) as typeof answer;
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
    if ("error" in answer) throw String(answer.error);
    return answer.ok;
  }

  return Object.freeze({
    invoke: (command: string, args: object) => call({ kind: "invoke", command, args }),
    openExternal: (url: string) => call({ kind: "open", url }).then(() => undefined),
  });
}
