// Values the views derive from the store on every display.
import type { EnvironmentSafety, IspLandingConfig, RoutingMode, ServerProfile, ShieldStatus } from "../api/records";

/** The profile's landing when it is enabled and names a server. */
export function shownLanding(profile: ServerProfile | null): IspLandingConfig | null {
  const landing = profile?.isp_landing;
  return landing && landing.enabled && landing.server.trim() !== "" ? landing : null;
}

export function landingServer(profile: ServerProfile): string | null {
  return shownLanding(profile)?.server ?? null;
}

/** Safe mode as the views read it: a report not yet loaded counts as safe mode. */
export function isSafe(safety: EnvironmentSafety | null): boolean {
  return safety?.safe_mode ?? true;
}

export function currentMode(shield: ShieldStatus | null, profile: ServerProfile | null): RoutingMode {
  return shield?.routing_mode ?? profile?.routing_mode ?? "rule";
}

export function protocolText(protocol: string | null | undefined): string {
  return (protocol ?? "").toUpperCase();
}

/** The system proxy points at the shield, but the desktop's browsers may not read it. */
export function takeoverNotFollowed(shield: ShieldStatus | null): boolean {
  return (shield?.sysproxy_active ?? false) && shield?.sysproxy_followed === false;
}

export const NOT_FOLLOWED_HINT =
  "当前桌面环境的浏览器可能不读取系统代理：请在启动浏览器或 Claude Code 的终端中设置「Claude Code 终端代理变量」。";

/** What a clear removes, said before it is done: the clear cannot be undone. */
export function clearedParts(profile: ServerProfile): string {
  const landing = shownLanding(profile);
  const vpn = profile.local_vpn ? `${profile.local_vpn.host}:${profile.local_vpn.port}` : profile.server_ip;
  const isp = landing
    ? `静态 ISP ${landing.server}:${landing.port}${landing.username !== null || landing.password !== null ? "（含账密）" : ""}`
    : "";
  return [`配置档案「${profile.label}」`, `本机 VPN ${vpn}`, isp].filter((part) => part !== "").join("、");
}
