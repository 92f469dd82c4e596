import { describe, expect, it } from "vitest";
import {
  BRIDGE_PATH,
  BridgeFailure,
  SECRET_HEADER,
  createHttpBridge,
  findBridgeAddress,
  takeLaunchSecret,
} from "../../src/api/http_bridge";
import { NoAnswer, createClient } from "../../src/api/client";
import { NO_ANSWER_TEXT, errorText } from "../../src/store/page_store";

const SECRET = "0123456789abcdef".repeat(4);

function fakeAddress(hash: string, protocol = "http:") {
  const replaced: string[] = [];
  const location = { hash, protocol, pathname: "/", search: "" } as Location;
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

describe("the program's bridge for the page's address", () => {
  it.each([
    ["the Linux shell's page", "quillon:", "", { endpoint: BRIDGE_PATH, secret: null }],
    ["the Windows program's page", "http:", `#k=${SECRET}`, { endpoint: BRIDGE_PATH, secret: SECRET }],
    ["a served page without its secret", "http:", "", null],
  ])("%s", (_, protocol, hash, address) => {
    const { location, history } = fakeAddress(hash, protocol);
    expect(findBridgeAddress(location, history)).toEqual(address);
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

const WINDOWS = { endpoint: BRIDGE_PATH, secret: SECRET };
const LINUX = { endpoint: BRIDGE_PATH, secret: null };

describe("bridge over HTTP", () => {
  it.each([
    ["with the Windows launch's secret", WINDOWS, SECRET],
    ["without a secret in the Linux shell", LINUX, undefined],
  ])("posts the command %s and resolves with its value", async (_, address, secret) => {
    const { sent, send } = fakeFetch(() => json({ ok: { running: true } }));
    const bridge = createHttpBridge(address, send);
    expect(await bridge.invoke("get_shield_status", { a: 1 })).toEqual({ running: true });
    expect(sent).toHaveLength(1);
    expect(sent[0].input).toBe(BRIDGE_PATH);
    expect(sent[0].init.method).toBe("POST");
    expect((sent[0].init.headers as Record<string, string>)[SECRET_HEADER]).toBe(secret);
    expect(JSON.parse(sent[0].init.body as string)).toEqual({ kind: "invoke", command: "get_shield_status", args: { a: 1 } });
  });

  it("rejects with the back end's own sentence", async () => {
    const bridge = createHttpBridge(WINDOWS, fakeFetch(() => json({ error: "没有配置" })).send);
    await expect(bridge.invoke("start_shield", {})).rejects.toBe("没有配置");
  });

  // Whatever keeps the back end's answer from the page is no answer, never a sentence to show.
  it.each([
    ["a refused call", () => json("", 403), "quillon refused the call (HTTP 403)"],
    ["a lost connection", () => Promise.reject(new TypeError("Failed to fetch")), "Failed to fetch"],
    ["an answer that is not JSON", () => Promise.resolve(new Response("<html>", { status: 200 })), undefined],
    ["an answer without a value", () => json({ other: 1 }), "the answer has no value"],
  ])("%s reaches the page as no answer", async (_, answer, detail) => {
    const bridge = createHttpBridge(WINDOWS, fakeFetch(answer).send);
    const failure = await bridge.invoke("start_shield", {}).catch((caught: unknown) => caught);
    expect(failure).toBeInstanceOf(BridgeFailure);
    if (detail) expect((failure as Error).message).toBe(detail);

    const client = createClient(bridge);
    const caught = await client.startShield().catch((e: unknown) => e);
    expect(caught).toBeInstanceOf(NoAnswer);
    expect(errorText(caught)).toBe(NO_ANSWER_TEXT);
  });

  it("opens outside addresses through the program", async () => {
    const { sent, send } = fakeFetch(() => json({ ok: null }));
    await expect(createHttpBridge(LINUX, send).openExternal("https://claude.ai/")).resolves.toBeUndefined();
    expect(JSON.parse(sent[0].init.body as string)).toEqual({ kind: "open", url: "https://claude.ai/" });
  });
});
