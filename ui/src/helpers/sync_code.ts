// The sync code: a one-line text that carries a profile to another machine by copy and paste.
// "qln://v1/" followed by URL-safe Base64 (no padding) of the profile's JSON in UTF-8.
import type { ServerProfile } from "../api/records";
import {
  InvalidRecord,
  type JsonObject,
  given,
  hysteria2,
  isObject,
  ispLanding,
  localVpn,
  optional,
  reality,
  routingMode,
  text,
} from "./record_reader";

export const SYNC_CODE_PREFIX = "qln://v1/";

export function encode_sync_code(profile: ServerProfile): string {
  const bytes = new TextEncoder().encode(JSON.stringify(profile));
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  const base64 = btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return SYNC_CODE_PREFIX + base64;
}

export function decode_sync_code(code: string, now: () => Date = () => new Date()): ServerProfile | null {
  const trimmed = code.trim();
  if (!trimmed.startsWith(SYNC_CODE_PREFIX)) return null;
  const object = decodePayload(trimmed.slice(SYNC_CODE_PREFIX.length));
  if (object === null) return null;
  try {
    const relayMode = given(object.relay_mode) ? object.relay_mode : "dedicated_vps";
    return relayMode === "local_vpn" ? localVpnProfile(object, now) : dedicatedProfile(object, now);
  } catch (error) {
    if (error instanceof InvalidRecord) return null;
    throw error;
  }
}

function decodePayload(payload: string): JsonObject | null {
  let base64 = payload.replace(/-/g, "+").replace(/_/g, "/");
  while (base64.length % 4 !== 0) base64 += "=";
  try {
    const binary = atob(base64);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const value: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

function localVpnProfile(o: JsonObject, now: () => Date): ServerProfile | null {
  if (!given(o.isp_landing)) return null;
  const landing = ispLanding(o.isp_landing);
  if (landing.server === "" || landing.port === 0) return null;
  return {
    relay_mode: "local_vpn",
    local_vpn: optional(o.local_vpn, localVpn, null),
    label: nonEmpty(o.label) ?? `本机 VPN + 静态 ISP (${landing.server})`,
    server_ip: nonEmpty(o.server_ip) ?? "127.0.0.1:7892",
    provisioned_at: nonEmpty(o.provisioned_at) ?? now().toISOString(),
    reality: optional(o.reality, reality, reality({})),
    hysteria2: optional(o.hysteria2, hysteria2, hysteria2({})),
    isp_landing: landing,
    routing_mode: optional(o.routing_mode, routingMode, "rule"),
    xray_version: null,
    hysteria_version: null,
  };
}

function dedicatedProfile(o: JsonObject, now: () => Date): ServerProfile | null {
  const serverIp = nonEmpty(o.server_ip);
  if (serverIp === null || !given(o.reality) || !given(o.hysteria2)) return null;
  const relay = reality(o.reality);
  if (relay.uuid === "" || relay.public_key === "") return null;
  return {
    relay_mode: "dedicated_vps",
    local_vpn: null,
    label: nonEmpty(o.label) ?? `独立节点 (${serverIp})`,
    server_ip: serverIp,
    provisioned_at: nonEmpty(o.provisioned_at) ?? now().toISOString(),
    reality: relay,
    hysteria2: hysteria2(o.hysteria2),
    isp_landing: optional(o.isp_landing, ispLanding, null),
    routing_mode: optional(o.routing_mode, routingMode, "rule"),
    xray_version: optional(o.xray_version, text, "imported"),
    hysteria_version: optional(o.hysteria_version, text, "imported"),
  };
}

/** A text given and not empty; a value of another type rejects the code. */
function nonEmpty(value: unknown): string | null {
  const read = optional(value, text, "");
  return read === "" ? null : read;
}
