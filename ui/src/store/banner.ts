// The toast's message, and how a finished call's text is told apart from a success.

export type BannerKind = "success" | "warning" | "error" | "info";

export interface Banner {
  kind: BannerKind;
  text: string;
}

export const error = (text: string): Banner => ({ kind: "error", text });
export const info = (text: string): Banner => ({ kind: "info", text });

/**
 * Phrases with which the back end reports a part that failed inside a call that itself finished:
 * a browser policy it could not write, a time zone it could not change, a restore that did not
 * complete.
 */
export const FAILURE_MARKERS: readonly string[] = [
  "未能加固 WebRTC",
  "需要管理员权限",
  "系统代理恢复提示：",
  "环境还原提示：",
  "时区未变更",
  "还原失败",
  "未能还原",
];

export function reportsFailure(text: string): boolean {
  return FAILURE_MARKERS.some((marker) => text.includes(marker));
}

/** A finished call's result: a success, or a warning when its text reports a failed part. */
export function outcome(text: string): Banner {
  return { kind: reportsFailure(text) ? "warning" : "success", text };
}

/** A result the page words itself, which names nothing that could have failed. */
export const success = (text: string): Banner => ({ kind: "success", text });
