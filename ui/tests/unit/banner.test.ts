import { describe, expect, it } from "vitest";
import { outcome } from "../../src/store/banner";

// Result sentences in the back end's own wording: a call that finished can still report a part
// that failed, and such a result must not read as a success.
describe("a finished call's result", () => {
  it.each([
    ["a guard apply without any browser policy", "未能加固 WebRTC：Chrome / Edge / Brave / Chromium 的浏览器策略需要管理员权限才能写入；系统时区已切换为 America/Los_Angeles", "warning"],
    ["a guard apply that some browsers refused", "已自动加固 WebRTC（Chrome / Edge）；Brave / Chromium 的浏览器策略需要管理员权限才能写入，未加固；系统时区已切换为 America/Los_Angeles（已打开的浏览器重启一次即生效）", "warning"],
    ["a guard apply that left the time zone", "已自动加固 WebRTC（Chrome / Edge）；时区未变更（切换系统时区失败: Access denied，可稍后在护盾页点击「同步时区与 WebRTC」重试）", "warning"],
    ["a stop whose proxy restore failed", "护盾已关闭 · 系统代理恢复提示：读取系统代理备份失败", "warning"],
    ["an emergency restore whose environment restore failed", "已执行全面恢复 · 已恢复原系统代理 · 环境还原提示：该功能尚未就绪（环境加固）", "warning"],
    ["a restore whose time zone failed", "已还原浏览器 WebRTC 策略 · 时区还原失败: Access denied", "warning"],
    ["a restore that left a setting", "已还原浏览器 WebRTC 策略 · 未能还原系统时区", "warning"],
    ["a complete guard apply", "已自动加固 WebRTC（Chrome / Edge）且系统时区已切换为 America/Los_Angeles（已打开的浏览器重启一次即生效）", "success"],
    ["a complete stop", "护盾已关闭 · 已恢复原系统代理", "success"],
    ["a restore with nothing to restore", "未检测到环境修改记录，当前无需还原。", "success"],
    ["a restore that skipped the time zone", "已还原浏览器 WebRTC 策略 · 无需还原系统时区", "success"],
    ["a started shield", "防泄漏护盾已开启（静态 ISP 10.0.0.8 · socks5）· 系统代理已自动接管至 127.0.0.1:17890", "success"],
  ])("%s", (_, text, kind) => {
    expect(outcome(text)).toEqual({ kind, text });
  });
});
