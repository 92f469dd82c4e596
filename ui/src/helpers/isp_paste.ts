// Reading the one-line static ISP address that proxy sellers hand out.
import type { IspLandingConfig, ProxyProtocol } from "../api/records";

export interface PastedIsp {
  protocol: ProxyProtocol;
  explicit_protocol: boolean;
  server: string;
  port: number;
  username: string | null;
  password: string | null;
}

/** Ports that sellers use for HTTP proxies; any other port is taken as SOCKS5. */
export const KNOWN_HTTP_PORTS: readonly number[] = [12323, 51523, 8080, 3128, 8000, 8888, 9000];

export function protocol_for_port(port: number): ProxyProtocol {
  return KNOWN_HTTP_PORTS.includes(port) ? "http" : "socks5";
}

export function default_isp_landing(): IspLandingConfig {
  return {
    enabled: true,
    protocol: "socks5",
    explicit_protocol: false,
    server: "",
    port: 1080,
    username: null,
    password: null,
    scope: "ai_only",
  };
}

export const SERVER_MISSING = "请填写静态 ISP 地址或主机名";
export const PORT_INVALID = "请填写 1-65535 之间的端口号";

/** A port written in decimal digits, from 1 to 65535; anything else is none. */
export function parse_port(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d{1,5}$/.test(trimmed)) return null;
  const port = Number(trimmed);
  return port >= 1 && port <= 65535 ? port : null;
}

const URL_FORM = /^(socks5h?|https?):\/\/(.+)$/is;

export function parse_isp_paste(text: string): PastedIsp | null {
  const line = text.trim();
  if (line === "") return null;
  const url = URL_FORM.exec(line);
  if (url) return parseUrlForm(url[1].toLowerCase(), url[2]);
  if (line.includes("@")) return parseAtSignForm(line);
  return parseColonForm(line.includes(":") ? line : spacedAsColons(line));
}

/**
 * `host port user password` split by spaces or tabs, as some sellers list them. More than four
 * pieces cannot be told apart (a password with a space), so they do not parse.
 */
function spacedAsColons(line: string): string {
  const pieces = line.split(/\s+/);
  return pieces.length > 4 ? "" : pieces.join(":");
}

function parseUrlForm(scheme: string, rest: string): PastedIsp | null {
  let parsed: URL;
  try {
    parsed = new URL(`http://${rest}`);
  } catch {
    return null;
  }
  // The URL parser drops a port equal to the http default (80), so it reads as missing here.
  const port = parse_port(parsed.port);
  if (parsed.hostname === "" || port === null) return null;
  const username = percentDecoded(parsed.username);
  const password = percentDecoded(parsed.password);
  if (username === undefined || password === undefined) return null;
  return {
    protocol: scheme.startsWith("http") ? "http" : "socks5",
    explicit_protocol: true,
    server: parsed.hostname,
    port,
    username,
    password,
  };
}

/** Undefined when the text holds a broken percent escape. */
function percentDecoded(text: string): string | null | undefined {
  if (text === "") return null;
  try {
    return decodeURIComponent(text);
  } catch {
    return undefined;
  }
}

function parseAtSignForm(line: string): PastedIsp | null {
  const at = line.lastIndexOf("@");
  const credentials = line.slice(0, at);
  const address = line.slice(at + 1);
  const colon = address.lastIndexOf(":");
  if (colon <= 0) return null;
  const server = address.slice(0, colon).trim();
  const port = parse_port(address.slice(colon + 1));
  if (server === "" || port === null) return null;

  const split = credentials.indexOf(":");
  const username = split < 0 ? credentials : credentials.slice(0, split);
  const password = split < 0 ? "" : credentials.slice(split + 1);
  return {
    protocol: protocol_for_port(port),
    explicit_protocol: false,
    server,
    port,
    username: username === "" ? null : username,
    password: password === "" ? null : password,
  };
}

function parseColonForm(line: string): PastedIsp | null {
  const pieces = line.split(":");
  if (pieces.length !== 2 && pieces.length < 4) return null;
  const server = pieces[0].trim();
  const port = parse_port(pieces[1]);
  if (server === "" || port === null) return null;
  const username = pieces.length >= 4 ? pieces[2].trim() : "";
  const password = pieces.length >= 4 ? pieces.slice(3).join(":").trim() : "";
  return {
    protocol: protocol_for_port(port),
    explicit_protocol: false,
    server,
    port,
    username: username === "" ? null : username,
    password: password === "" ? null : password,
  };
}
