import { describe, expect, it } from "vitest";
import { outcome } from "../../src/store/banner";

// A finished call's record lists what did not work; such a result must not read as a success,
// and what the text does not already tell is added to it.
describe("a finished call's result", () => {
  const folded = "护盾已关闭 · 系统代理恢复提示：读取系统代理备份失败";
  const started = "防泄漏护盾已开启（静态 ISP 10.0.0.8 · socks5）· 系统代理已自动接管至 127.0.0.1:17890";
  const chain = "链路验证未通过：静态 ISP 拒绝了登录（用户名或密码错误）";
  it.each([
    ["a complete stop", "护盾已关闭 · 已恢复原系统代理", [], "success", "护盾已关闭 · 已恢复原系统代理"],
    ["a stop whose proxy restore failed", folded, ["系统代理恢复提示：读取系统代理备份失败"], "warning", folded],
    ["a start whose chain did not answer", started, [chain], "warning", `${started} · ${chain}`],
    ["problems told once though listed twice", started, [chain, chain], "warning", `${started} · ${chain}`],
    ["no text of its own", "", [chain], "warning", chain],
    // Phrases that once marked a failure are only words when the record lists no problem.
    ["a sentence that names a failure but is none", "未能还原 的示例文字", [], "success", "未能还原 的示例文字"],
  ])("%s", (_, text, problems, kind, shown) => {
    expect(outcome(text, problems)).toEqual({ kind, text: shown });
  });
});
