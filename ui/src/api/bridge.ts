// The desktop shell defines `window.quillonBridge` before the page's script runs. Its presence
// is the test for the desktop program; without it the page runs as a browser preview.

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

export function findBridge(): QuillonBridge | null {
  return typeof window !== "undefined" && window.quillonBridge ? window.quillonBridge : null;
}
