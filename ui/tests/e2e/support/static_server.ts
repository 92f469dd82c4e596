// Serves the built page on 127.0.0.1 the way a browser must load a Vite build (not file://).
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import type { AddressInfo } from "node:net";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
};

export interface PageServer {
  url: string;
  close(): Promise<void>;
}

export async function servePage(root: string): Promise<PageServer> {
  const base = normalize(root + sep);
  const server: Server = createServer((request, response) => {
    void answer(base, request.url ?? "/").then(({ status, type, body }) => {
      response.writeHead(status, type ? { "content-type": type } : {});
      response.end(body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

interface Reply {
  status: number;
  type?: string;
  body?: Buffer;
}

/** The reply to one request: a file of the page, or why there is none. */
async function answer(base: string, url: string): Promise<Reply> {
  let path: string;
  try {
    path = decodeURIComponent(new URL(url, "http://127.0.0.1").pathname);
  } catch {
    return { status: 400 };
  }
  const file = normalize(join(base, path === "/" ? "index.html" : path));
  if (!file.startsWith(base)) return { status: 403 };
  try {
    return { status: 200, type: TYPES[extname(file)] ?? "application/octet-stream", body: await readFile(file) };
  } catch {
    return { status: 404 };
  }
}
