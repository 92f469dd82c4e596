// The page's bridge to the desktop program (http_bridge.ts, the same sender in both shells); without
// one the page runs as a browser preview. The page's tests in a plain browser stand in for the
// program by defining `window.quillonBridge` before the page's script runs.
import { createHttpBridge, findBridgeAddress } from "./http_bridge";

export interface QuillonBridge {
  /** Resolves with the command's JSON result; rejects with the back end's sentence (a string), or
   *  with an Error when no answer came. */
  invoke(command: string, args: object): Promise<unknown>;
  /** Opens an address in the user's default browser. */
  openExternal(url: string): Promise<void>;
}

declare global {
  interface Window {
    quillonBridge?: QuillonBridge;
  }
}

let programBridge: QuillonBridge | null = null;

export function findBridge(): QuillonBridge | null {
  if (typeof window === "undefined") return null;
  if (window.quillonBridge) return window.quillonBridge;
  if (!programBridge) {
    const address = findBridgeAddress(window.location, window.history);
    if (address) programBridge = createHttpBridge(address);
  }
  return programBridge;
}
