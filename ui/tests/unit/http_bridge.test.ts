import { describe, expect, it } from "vitest";
import { BRIDGE_PATH, SECRET_HEADER, createHttpBridge, takeLaunchSecret } from "../../src/api/http_bridge";

const SECRET = "0123456789abcdef".repeat(4);

function fakeAddress(hash: string) {
  const replaced: string[] = [];
  const location = { hash, pathname: "/", search: "" } as Location;
  const history = { state: null, replaceState: (_: unknown, __: string, url: string) => replaced.push(url) } as unknown as History;
  return { location, history, replaced };
}

describe("launch secret in the address", () => {
  it.each([
    [`#k=${SECRET}`, SECRET],
    [`#k=${SECRET.slice(0, 32)}`, SECRET.slice(0, 32)],
    [`#k=${SECRET.slice(0, 31)}`, null],
    [`#k=${SECRET.toUpperCase()}`, null],
    [`#k=${SECRET}&x=1`, null],
    [`#secret=${SECRET}`, null],
    ["", null],
  ])("%s gives %s", (hash, secret) => {
    const { location, history, replaced } = fakeAddress(hash);
    expect(takeLaunchSecret(location, history)).toBe(secret);
    // A secret found is taken out of the address at once; anything else leaves it alone.
    expect(replaced).toEqual(secret ? ["/"] : []);
  });
});

interface Sent {
  input: string;
  init: RequestInit;
}

function fakeFetch(answer: () => Promise<Response>) {
  const sent: Sent[] = [];
  const send = (input: string, init: RequestInit) => {
    sent.push({ input, init });
    return answer();
  };
  return { sent, send };
}

const json = (body: unknown, status = 200) =>
  Promise.resolve(new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } }));

describe("bridge over HTTP", () => {
  it("posts the command with the secret and resolves with its value", async () => {
    const { sent, send } = fakeFetch(() => json({ ok: { running: true } }));
    const bridge = createHttpBridge(SECRET, send);
    expect(await bridge.invoke("get_shield_status", { a: 1 })).toEqual({ running: true });
    expect(sent).toHaveLength(1);
    expect(sent[0].input).toBe(BRIDGE_PATH);
    expect(sent[0].init.method).toBe("POST");
    expect((sent[0].init.headers as Record<string, string>)[SECRET_HEADER]).toBe(SECRET);
    expect(JSON.parse(sent[0].init.body as string)).toEqual({ kind: "invoke", command: "get_shield_status", args: { a: 1 } });
  });

  it.each([
    ["the command's error", () => json({ error: "没有配置" }), "没有配置"],
    ["a refused call", () => json("", 403), "quillon refused the call (HTTP 403)"],
    ["a lost connection", () => Promise.reject(new TypeError("Failed to fetch")), "Failed to fetch"],
  ])("rejects with the plain text of %s", async (_, answer, text) => {
    const bridge = createHttpBridge(SECRET, fakeFetch(answer).send);
    await expect(bridge.invoke("start_shield", {})).rejects.toBe(text);
  });

  it("opens outside addresses through the program", async () => {
    const { sent, send } = fakeFetch(() => json({ ok: null }));
    await expect(createHttpBridge(SECRET, send).openExternal("https://claude.ai/")).resolves.toBeUndefined();
    expect(JSON.parse(sent[0].init.body as string)).toEqual({ kind: "open", url: "https://claude.ai/" });
  });
});
