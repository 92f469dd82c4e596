// The Linux shell defines `window.quillonBridge` before the page's script runs; the Windows program
// hands the page a secret in its address instead, and the bridge speaks HTTP to the program. Either
// is the test for the desktop program; without both the page runs as a browser preview.
import { createHttpBridge, takeLaunchSecret } from "./http_bridge";

export interface QuillonBridge {
  /** Resolves with the command's JSON result; rejects with the plain error text. */
  invoke(command: string, args: object): Promise<unknown>;
  /** Opens an address in the user's default browser. */
  openExternal(url: string): Promise<void>;
}

declare global {
  interface Window {
    quillonBridge?: QuillonBridge;
  }
}

let httpBridge: QuillonBridge | null = null;

export function findBridge(): QuillonBridge | null {
  if (typeof window === "undefined") return null;
  if (window.quillonBridge) return window.quillonBridge;
  if (!httpBridge) {
    const secret = takeLaunchSecret(window.location, window.history);
    if (secret) httpBridge = createHttpBridge(secret);
  }
  return httpBridge;
}
