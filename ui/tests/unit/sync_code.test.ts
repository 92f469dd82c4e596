import { describe, expect, it } from "vitest";
import type { ServerProfile } from "../../src/api/records";
import { decode_sync_code, encode_sync_code, SYNC_CODE_PREFIX } from "../../src/helpers/sync_code";

const NOW = new Date("2026-03-04T05:06:07.089Z");
const now = () => NOW;

function codeOf(value: unknown): string {
  return SYNC_CODE_PREFIX + Buffer.from(JSON.stringify(value), "utf8").toString("base64url");
}

const LOCAL: ServerProfile = {
  relay_mode: "local_vpn",
  local_vpn: { kind: "local_proxy", protocol: "socks5", host: "127.0.0.1", port: 7897, process_name: "clash", label: "本机 VPN (127.0.0.1:7897)" },
  label: "静态 ISP 护盾 (203.0.113.7)",
  server_ip: "127.0.0.1:7897",
  provisioned_at: "2026-01-02T03:04:05+00:00",
  reality: { port: 0, uuid: "", public_key: "", short_id: "", sni: "", flow: "" },
  hysteria2: { port: 0, password: "", sni: "", sha256_pin: "" },
  isp_landing: {
    enabled: true, protocol: "http", explicit_protocol: false, server: "203.0.113.7", port: 12323,
    username: "用户", password: "密码:with/slash+plus", scope: "ai_only",
  },
  routing_mode: "global",
  xray_version: null,
  hysteria_version: null,
};

const DEDICATED: ServerProfile = {
  ...LOCAL,
  relay_mode: "dedicated_vps",
  local_vpn: null,
  label: "独立节点 (198.51.100.4)",
  server_ip: "198.51.100.4",
  reality: { port: 443, uuid: "u-1", public_key: "pk", short_id: "ab", sni: "www.example.com", flow: "xtls-rprx-vision" },
  hysteria2: { port: 8443, password: "pw", sni: "h.example", sha256_pin: "pin" },
  isp_landing: null,
  xray_version: "1.8.0",
  hysteria_version: "2.2.0",
};

describe("encode_sync_code", () => {
  it("writes the prefix and URL-safe Base64 without padding", () => {
    const code = encode_sync_code(LOCAL);
    expect(code.startsWith("qln://v1/")).toBe(true);
    expect(code.slice(9)).toMatch(/^[A-Za-z0-9_-]+$/);
    expect(Buffer.from(code.slice(9), "base64url").toString("utf8")).toBe(JSON.stringify(LOCAL));
  });

  it.each([
    ["a local VPN profile with Chinese text", LOCAL],
    ["a dedicated relay profile", DEDICATED],
    ["a label of every Base64 remainder", { ...LOCAL, label: "中" }],
    ["a label with two bytes more", { ...LOCAL, label: "中a" }],
    ["a label with one byte more", { ...LOCAL, label: "中ab" }],
  ])("round-trips %s", (_, profile) => {
    expect(decode_sync_code(encode_sync_code(profile), now)).toEqual(profile);
  });
});

describe("decode_sync_code", () => {
  const landing = { enabled: true, server: "203.0.113.7", port: 1080 };

  it("reads a code with blanks around it", () => {
    expect(decode_sync_code(`  ${encode_sync_code(LOCAL)} \n`, now)).toEqual(LOCAL);
  });

  it("keeps the label, relay address, time and null versions of a local VPN profile", () => {
    const decoded = decode_sync_code(encode_sync_code(LOCAL), now)!;
    expect([decoded.label, decoded.server_ip, decoded.provisioned_at, decoded.xray_version, decoded.hysteria_version]).toEqual([
      LOCAL.label, LOCAL.server_ip, LOCAL.provisioned_at, null, null,
    ]);
  });

  it("fills the defaults of a minimal local VPN profile", () => {
    expect(decode_sync_code(codeOf({ relay_mode: "local_vpn", isp_landing: landing, label: "", xray_version: "x" }), now)).toEqual({
      relay_mode: "local_vpn",
      local_vpn: null,
      label: "本机 VPN + 静态 ISP (203.0.113.7)",
      server_ip: "127.0.0.1:7892",
      provisioned_at: "2026-03-04T05:06:07.089Z",
      reality: { port: 0, uuid: "", public_key: "", short_id: "", sni: "", flow: "" },
      hysteria2: { port: 0, password: "", sni: "", sha256_pin: "" },
      isp_landing: {
        enabled: true, protocol: "socks5", explicit_protocol: false, server: "203.0.113.7", port: 1080,
        username: null, password: null, scope: "ai_only",
      },
      routing_mode: "rule",
      xray_version: null,
      hysteria_version: null,
    });
  });

  it("takes a code without relay_mode as a dedicated relay profile with its defaults", () => {
    const { relay_mode: _, ...withoutMode } = DEDICATED;
    const decoded = decode_sync_code(codeOf({ ...withoutMode, label: null, xray_version: null, isp_landing: landing }), now)!;
    expect(decoded.relay_mode).toBe("dedicated_vps");
    expect(decoded.local_vpn).toBeNull();
    expect(decoded.label).toBe("独立节点 (198.51.100.4)");
    expect(decoded.xray_version).toBe("imported");
    expect(decoded.hysteria_version).toBe("2.2.0");
    expect(decoded.isp_landing?.scope).toBe("ai_only");
  });

  it("drops a dedicated profile's local VPN", () => {
    expect(decode_sync_code(codeOf({ ...DEDICATED, local_vpn: LOCAL.local_vpn }), now)?.local_vpn).toBeNull();
  });

  const refused: [string, string][] = [
    ["another prefix", "qln://v2/" + encode_sync_code(LOCAL).slice(9)],
    ["no prefix", encode_sync_code(LOCAL).slice(9)],
    ["text that is not Base64", "qln://v1/@@@@"],
    ["bytes that are not UTF-8", SYNC_CODE_PREFIX + Buffer.from([0xff, 0xfe, 0x7b]).toString("base64url")],
    ["Base64 of text that is not JSON", SYNC_CODE_PREFIX + Buffer.from("not json").toString("base64url")],
    ["JSON null", codeOf(null)],
    ["a JSON array", codeOf([LOCAL])],
    ["a local VPN profile without an ISP port", codeOf({ relay_mode: "local_vpn", isp_landing: { enabled: true, server: "h", port: 0 } })],
    ["a local VPN profile with an empty ISP server", codeOf({ relay_mode: "local_vpn", isp_landing: { ...landing, server: "" } })],
    ["a local VPN profile without a landing", codeOf({ relay_mode: "local_vpn", isp_landing: null })],
    ["a landing without its enabled flag", codeOf({ relay_mode: "local_vpn", isp_landing: { server: "h", port: 1080 } })],
    ["a landing port out of range", codeOf({ relay_mode: "local_vpn", isp_landing: { ...landing, port: 70000 } })],
    ["a landing protocol that does not exist", codeOf({ relay_mode: "local_vpn", isp_landing: { ...landing, protocol: "ftp" } })],
    ["a label that is not text", codeOf({ relay_mode: "local_vpn", isp_landing: landing, label: { html: "<b>" } })],
    ["a label with half a surrogate pair", codeOf({ relay_mode: "local_vpn", isp_landing: landing, label: "a\ud800" })],
    ["a REALITY flow with half a surrogate pair", codeOf({ ...DEDICATED, reality: { ...DEDICATED.reality, flow: "\udc00" } })],
    ["a routing mode that does not exist", codeOf({ relay_mode: "local_vpn", isp_landing: landing, routing_mode: "all" })],
    ["a local VPN that is not a record", codeOf({ relay_mode: "local_vpn", isp_landing: landing, local_vpn: "127.0.0.1" })],
    ["a dedicated profile without a relay address", codeOf({ ...DEDICATED, server_ip: "" })],
    ["a dedicated profile without a REALITY user", codeOf({ ...DEDICATED, reality: { ...DEDICATED.reality, uuid: "" } })],
    ["a dedicated profile without a REALITY key", codeOf({ ...DEDICATED, reality: { ...DEDICATED.reality, public_key: "" } })],
    ["a dedicated profile without Hysteria2", codeOf({ ...DEDICATED, hysteria2: null })],
  ];

  it.each(refused)("gives none for %s", (_, code) => {
    expect(decode_sync_code(code, now)).toBeNull();
  });
});
