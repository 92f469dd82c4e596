// Loopback stand-ins for the user's proxies: free ports, and microsocks listening on them.
import { spawn, type ChildProcess } from "node:child_process";
import { createConnection, createServer } from "node:net";

export function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const probe = createServer().listen(0, "127.0.0.1", () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
}

export async function waitForPort(port: number): Promise<void> {
  for (let i = 0; i < 100; i++) {
    const open = await new Promise<boolean>((resolve) => {
      const socket = createConnection({ host: "127.0.0.1", port }, () => resolve(true));
      socket.on("error", () => resolve(false));
      socket.setTimeout(200, () => resolve(false));
      setTimeout(() => socket.destroy(), 250);
    });
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`nothing listens on 127.0.0.1:${port}`);
}

/** A SOCKS5 proxy on 127.0.0.1, with a login when one is given. */
export async function startSocks(login?: { user: string; password: string }): Promise<{ port: number; proxy: ChildProcess }> {
  const port = await freePort();
  const args = ["-i", "127.0.0.1", "-p", String(port), ...(login ? ["-u", login.user, "-P", login.password] : [])];
  const proxy = spawn("microsocks", args, { stdio: "ignore" });
  await waitForPort(port);
  return { port, proxy };
}
