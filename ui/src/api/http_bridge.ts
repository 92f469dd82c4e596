// The page's one sender to the desktop program. Each call is a POST of a JSON message to the
// program's bridge address, answered {"ok": value} or {"error": sentence}. The Linux shell shows the
// page from quillon://app/ and answers its calls there; the Windows program serves it from
// 127.0.0.1 to a browser's app window and takes a call only with the launch's secret in a header.
// The secret arrives once in the address's fragment (`#k=…`), which the browser never sends to a
// server; it is kept in memory only and removed from the address.
import type { QuillonBridge } from "./bridge";

export const BRIDGE_PATH = "/bridge";
export const SECRET_HEADER = "X-Quillon-Secret";
/** The scheme the Linux shell shows its page under. */
export const SHELL_SCHEME = "quillon:";
const SECRET_PATTERN = /^#k=([0-9a-f]{32,128})$/;

type Fetch = (input: string, init: RequestInit) => Promise<Response>;

/** Where the program takes the page's calls, and the secret that goes with each (Windows only). */
export interface BridgeAddress {
  endpoint: string;
  secret: string | null;
}

/**
 * The call never reached the back end, or its answer could not be read: the program ended, hangs
 * or refused the call. A back-end error is never this; it arrives as its own sentence.
 */
export class BridgeFailure extends Error {}

/** The secret in the address's fragment, removed from the address; null when there is none. */
export function takeLaunchSecret(location: Location, history: History): string | null {
  const match = SECRET_PATTERN.exec(location.hash);
  if (!match) return null;
  history.replaceState(history.state, "", location.pathname + location.search);
  return match[1];
}

/** The desktop program's bridge for a page at this address; null when the page runs as a preview. */
export function findBridgeAddress(location: Location, history: History): BridgeAddress | null {
  if (location.protocol === SHELL_SCHEME) return { endpoint: BRIDGE_PATH, secret: null };
  const secret = takeLaunchSecret(location, history);
  return secret ? { endpoint: BRIDGE_PATH, secret } : null;
}

export function createHttpBridge(address: BridgeAddress, send: Fetch = (input, init) => fetch(input, init)): QuillonBridge {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (address.secret) headers[SECRET_HEADER] = address.secret;

  async function call(message: object): Promise<unknown> {
    let answer: { ok?: unknown; error?: unknown };
    try {
      const response = await send(address.endpoint, {
        method: "POST",
        headers,
        body: JSON.stringify(message),
        cache: "no-store",
        credentials: "omit",
      });
      if (!response.ok) throw new Error(`quillon refused the call (HTTP ${response.status})`);
      answer = (await response.json()) as typeof answer;
    } catch (error) {
      throw new BridgeFailure(error instanceof Error ? error.message : String(error));
    }
    if (answer && typeof answer === "object" && "error" in answer) throw String(answer.error);
    if (!answer || typeof answer !== "object" || !("ok" in answer)) throw new BridgeFailure("the answer has no value");
    return answer.ok;
  }

  return Object.freeze({
    invoke: (command: string, args: object) => call({ kind: "invoke", command, args: args ?? {} }),
    openExternal: (url: string) => call({ kind: "open", url }).then(() => undefined),
  });
}
