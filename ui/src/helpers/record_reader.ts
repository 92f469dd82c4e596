// Reading records that arrive as outside JSON (a pasted sync code) with the back end's rules:
// a missing optional key takes its default, a value of the wrong type rejects the whole record,
// unknown keys are dropped.
import type {
  Hysteria2Config,
  IspLandingConfig,
  IspScope,
  LocalVpnConfig,
  LocalVpnKind,
  ProxyProtocol,
  RealityConfig,
  RoutingMode,
} from "../api/records";

export class InvalidRecord extends Error {}

export type JsonObject = Record<string, unknown>;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Missing and null both mean "not given". */
export function given(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function invalid(): never {
  throw new InvalidRecord();
}

// Half of a surrogate pair on its own has no UTF-8 form: the back end's JSON reader refuses the
// "\ud800" escape that JSON.stringify writes for it.
const LONE_SURROGATE = /[\uD800-\uDFFF]/u;

export function text(value: unknown): string {
  return typeof value === "string" && !LONE_SURROGATE.test(value) ? value : invalid();
}

export function flag(value: unknown): boolean {
  return typeof value === "boolean" ? value : invalid();
}

export function port(value: unknown): number {
  return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 65535 ? (value as number) : invalid();
}

function oneOf<T extends string>(values: readonly T[]) {
  return (value: unknown): T => (values.includes(value as T) ? (value as T) : invalid());
}

export const routingMode = oneOf<RoutingMode>(["rule", "global"]);
export const proxyProtocol = oneOf<ProxyProtocol>(["socks5", "http"]);
export const localVpnKind = oneOf<LocalVpnKind>(["local_proxy", "tun_passthrough"]);
export const ispScope = oneOf<IspScope>(["ai_only", "all_overseas"]);

/** The value read by `read`, or `fallback` when it is not given. */
export function optional<T>(value: unknown, read: (v: unknown) => T, fallback: T): T {
  return given(value) ? read(value) : fallback;
}

export function required<T>(value: unknown, read: (v: unknown) => T): T {
  return given(value) ? read(value) : invalid();
}

function object(value: unknown): JsonObject {
  return isObject(value) ? value : invalid();
}

export function ispLanding(value: unknown): IspLandingConfig {
  const o = object(value);
  return {
    enabled: required(o.enabled, flag),
    protocol: optional(o.protocol, proxyProtocol, "socks5"),
    explicit_protocol: optional(o.explicit_protocol, flag, false),
    server: required(o.server, text),
    port: required(o.port, port),
    username: optional(o.username, text, null),
    password: optional(o.password, text, null),
    scope: optional(o.scope, ispScope, "ai_only"),
  };
}

export function localVpn(value: unknown): LocalVpnConfig {
  const o = object(value);
  return {
    kind: optional(o.kind, localVpnKind, "local_proxy"),
    protocol: optional(o.protocol, proxyProtocol, "socks5"),
    host: optional(o.host, text, "127.0.0.1"),
    port: optional(o.port, port, 0),
    process_name: optional(o.process_name, text, null),
    label: optional(o.label, text, null),
  };
}

export function reality(value: unknown): RealityConfig {
  const o = object(value);
  return {
    port: optional(o.port, port, 0),
    uuid: optional(o.uuid, text, ""),
    public_key: optional(o.public_key, text, ""),
    short_id: optional(o.short_id, text, ""),
    sni: optional(o.sni, text, ""),
    flow: optional(o.flow, text, ""),
  };
}

export function hysteria2(value: unknown): Hysteria2Config {
  const o = object(value);
  return {
    port: optional(o.port, port, 0),
    password: optional(o.password, text, ""),
    sni: optional(o.sni, text, ""),
    sha256_pin: optional(o.sha256_pin, text, ""),
  };
}
