// A bounded fuzz of the sync code reader: whatever is pasted (any text, a valid code mutated, a
// code around any JSON), decode_sync_code never throws, and a profile it gives is one the back
// end's profile reader accepts as it stands (the same rules as its field lists in C++).
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { ServerProfile } from "../../src/api/records";
import { decode_sync_code, encode_sync_code, SYNC_CODE_PREFIX } from "../../src/helpers/sync_code";

const now = () => new Date("2026-03-04T05:06:07.089Z");
const RUNS = { numRuns: 1500 };

type Rule = (value: unknown) => boolean;

// The back end reads JSON text as UTF-8: a string holding half of a surrogate pair has no UTF-8
// form, and its JSON reader refuses the "\ud800" escape that stands for it.
const text: Rule = (v) => typeof v === "string" && !/[\uD800-\uDFFF]/u.test(v);
const flag: Rule = (v) => typeof v === "boolean";
const port: Rule = (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 65535;
const oneOf = (...values: string[]): Rule => (v) => typeof v === "string" && values.includes(v);
const orNull = (rule: Rule): Rule => (v) => v === null || rule(v);

// A record: required keys must be present, other keys may be missing, no value may be null unless
// the field is optional; unknown keys are ignored.
function record(fields: Record<string, [Rule, "required" | "field"]>): Rule {
  return (v) => {
    if (typeof v !== "object" || v === null || Array.isArray(v)) return false;
    const o = v as Record<string, unknown>;
    return Object.entries(fields).every(([key, [rule, kind]]) => (key in o ? rule(o[key]) : kind === "field"));
  };
}

const localVpn = record({
  kind: [oneOf("local_proxy", "tun_passthrough"), "field"],
  protocol: [oneOf("socks5", "http"), "field"],
  host: [text, "field"],
  port: [port, "field"],
  process_name: [orNull(text), "field"],
  label: [orNull(text), "field"],
});
const ispLanding = record({
  enabled: [flag, "required"],
  protocol: [oneOf("socks5", "http"), "field"],
  explicit_protocol: [flag, "field"],
  server: [text, "required"],
  port: [port, "required"],
  username: [orNull(text), "field"],
  password: [orNull(text), "field"],
  scope: [oneOf("ai_only", "all_overseas"), "field"],
});
const reality = record({
  port: [port, "field"],
  uuid: [text, "field"],
  public_key: [text, "field"],
  short_id: [text, "field"],
  sni: [text, "field"],
  flow: [text, "field"],
});
const hysteria2 = record({
  port: [port, "field"],
  password: [text, "field"],
  sni: [text, "field"],
  sha256_pin: [text, "field"],
});
const backEndAcceptsProfile = record({
  relay_mode: [oneOf("local_vpn", "dedicated_vps"), "field"],
  local_vpn: [orNull(localVpn), "field"],
  label: [text, "required"],
  server_ip: [text, "required"],
  provisioned_at: [text, "required"],
  reality: [reality, "field"],
  hysteria2: [hysteria2, "field"],
  isp_landing: [orNull(ispLanding), "field"],
  routing_mode: [oneOf("rule", "global"), "field"],
  xray_version: [orNull(text), "field"],
  hysteria_version: [orNull(text), "field"],
});

/** What the page would send: the profile as JSON text, read back the way the back end receives it. */
function sentToBackEnd(profile: ServerProfile): unknown {
  return JSON.parse(JSON.stringify(profile));
}

function expectNoRefusedProfile(code: string): void {
  const decoded = decode_sync_code(code, now);
  if (decoded !== null) expect(backEndAcceptsProfile(sentToBackEnd(decoded)), JSON.stringify(decoded)).toBe(true);
}

function codeOf(value: unknown): string {
  return SYNC_CODE_PREFIX + Buffer.from(JSON.stringify(value), "utf8").toString("base64url");
}

// Text of any code units, lone surrogate halves included, and texts close to real values.
const anyText = fc.oneof(
  fc.string({ unit: "binary", maxLength: 12 }),
  fc.constantFrom("", " ", "203.0.113.7", "\ud800", "a\udc00b", "😀", "中文"),
);
const anyPort = fc.oneof(fc.integer({ min: -2, max: 70000 }), fc.constantFrom(0, 1080, 65535, 1.5, -0, "7890", null));
const anyJson = fc.jsonValue({ maxDepth: 1 });

// Mostly the valid value; sometimes another value of the right kind, sometimes any JSON, sometimes
// missing.
function near<T>(valid: T, other: fc.Arbitrary<unknown>): fc.Arbitrary<unknown> {
  return fc.oneof(
    { arbitrary: fc.constant(valid), weight: 6 },
    { arbitrary: other, weight: 3 },
    { arbitrary: anyJson, weight: 1 },
    { arbitrary: fc.constant(undefined), weight: 1 },
  );
}

// An object built from a valid one, each field kept, changed or dropped.
function nearRecord(valid: object, others: Record<string, fc.Arbitrary<unknown>>): fc.Arbitrary<unknown> {
  const fields = Object.fromEntries(
    Object.entries(valid).map(([key, value]) => [key, near(value, others[key] ?? anyText)]),
  );
  return fc.record(fields).map((o) => Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)));
}
const VALID: ServerProfile = {
  relay_mode: "dedicated_vps",
  local_vpn: null,
  label: "独立节点 (198.51.100.4)",
  server_ip: "198.51.100.4",
  provisioned_at: "2026-01-02T03:04:05+00:00",
  reality: { port: 443, uuid: "u-1", public_key: "pk", short_id: "ab", sni: "www.example.com", flow: "xtls-rprx-vision" },
  hysteria2: { port: 8443, password: "pw", sni: "h.example", sha256_pin: "pin" },
  isp_landing: {
    enabled: true, protocol: "http", explicit_protocol: false, server: "203.0.113.7", port: 12323,
    username: "用户", password: "密码", scope: "ai_only",
  },
  routing_mode: "global",
  xray_version: "1.8.0",
  hysteria_version: "2.2.0",
};

const landingLike = nearRecord(VALID.isp_landing!, {
  enabled: fc.boolean(),
  protocol: fc.constantFrom("socks5", "http", "ftp"),
  explicit_protocol: fc.boolean(),
  port: anyPort,
  scope: fc.constantFrom("ai_only", "all_overseas", "all"),
});
const endpointOthers = { kind: fc.constantFrom("local_proxy", "tun_passthrough", "tap"), protocol: fc.constantFrom("socks5", "http"), port: anyPort };
const LOCAL_VPN = { kind: "local_proxy", protocol: "socks5", host: "127.0.0.1", port: 7890, process_name: "clash", label: null };
const profileLike = (relayMode: string) =>
  nearRecord(
    { ...VALID, relay_mode: relayMode, local_vpn: LOCAL_VPN },
    {
      relay_mode: fc.constantFrom("local_vpn", "dedicated_vps", "vps"),
      local_vpn: nearRecord(LOCAL_VPN, endpointOthers),
      reality: nearRecord(VALID.reality, endpointOthers),
      hysteria2: nearRecord(VALID.hysteria2, endpointOthers),
      isp_landing: landingLike,
      routing_mode: fc.constantFrom("rule", "global", "all"),
    },
  );

// One edit of a code: a character replaced, inserted or removed.
const edit = fc.record({
  at: fc.nat(),
  kind: fc.constantFrom("replace", "insert", "remove"),
  char: fc.string({ unit: "binary", minLength: 1, maxLength: 1 }),
});

function applyEdits(code: string, edits: { at: number; kind: string; char: string }[]): string {
  let out = code;
  for (const { at, kind, char } of edits) {
    const i = at % (out.length + 1);
    if (kind === "insert") out = out.slice(0, i) + char + out.slice(i);
    else if (kind === "replace") out = out.slice(0, i) + char + out.slice(i + 1);
    else out = out.slice(0, i) + out.slice(i + 1);
  }
  return out;
}

describe("decode_sync_code under fuzzing", () => {
  it("never throws on any text, with or without the prefix", () => {
    fc.assert(
      fc.property(fc.string({ unit: "binary" }), fc.boolean(), (raw, prefixed) => {
        expectNoRefusedProfile(prefixed ? SYNC_CODE_PREFIX + raw : raw);
      }),
      RUNS,
    );
  });

  it("never gives a refused profile for a code around any record-like JSON", () => {
    const value = fc.oneof(profileLike("local_vpn"), profileLike("dedicated_vps"));
    fc.assert(fc.property(value, (v) => expectNoRefusedProfile(codeOf(v))), RUNS);
  });

  it("never gives a refused profile for a valid code with a few edits", () => {
    const codes = [encode_sync_code(VALID), encode_sync_code({ ...VALID, relay_mode: "local_vpn" })];
    fc.assert(
      fc.property(fc.constantFrom(...codes), fc.array(edit, { minLength: 1, maxLength: 4 }), (code, edits) => {
        expectNoRefusedProfile(applyEdits(code, edits));
      }),
      RUNS,
    );
  });

  it("keeps a profile the back end accepts, whatever text its fields hold", () => {
    fc.assert(
      fc.property(fc.string({ unit: "grapheme", maxLength: 16 }), (label) => {
        const profile = { ...VALID, label: label === "" ? VALID.label : label };
        expect(decode_sync_code(encode_sync_code(profile), now)).toEqual(profile);
      }),
      RUNS,
    );
  });
});
