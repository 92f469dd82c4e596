import { describe, expect, it } from "vitest";
import type { ServerProfile } from "../../src/api/records";
import { clearedParts } from "../../src/views/derived";
import { PROFILE } from "./fixtures";

const landing = PROFILE.isp_landing!;
const withLanding = (fields: Partial<typeof landing> | null): ServerProfile => ({
  ...PROFILE,
  isp_landing: fields === null ? null : { ...landing, ...fields },
});

describe("clearedParts", () => {
  it.each([
    ["a landing with its login", withLanding({ username: "u", password: "p" }), `配置档案「${PROFILE.label}」、本机 VPN 127.0.0.1:7897、静态 ISP 10.0.0.8:1080（含账密）`],
    ["a landing with only a password", withLanding({ username: null, password: "p" }), `配置档案「${PROFILE.label}」、本机 VPN 127.0.0.1:7897、静态 ISP 10.0.0.8:1080（含账密）`],
    ["a landing without a login", withLanding({ username: null, password: null }), `配置档案「${PROFILE.label}」、本机 VPN 127.0.0.1:7897、静态 ISP 10.0.0.8:1080`],
    ["a disabled landing", withLanding({ enabled: false }), `配置档案「${PROFILE.label}」、本机 VPN 127.0.0.1:7897`],
    ["no landing and no local VPN record", { ...withLanding(null), local_vpn: null, server_ip: "127.0.0.1:7890" }, `配置档案「${PROFILE.label}」、本机 VPN 127.0.0.1:7890`],
  ])("names %s", (_, profile, text) => {
    expect(clearedParts(profile)).toBe(text);
  });
});
