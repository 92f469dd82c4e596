import { useEffect, useState } from "preact/hooks";
import { RotateCcw, ShieldCheck, TriangleExclamationPoint } from "lucide-preact";
import type { LeftBehind } from "../api/records";
import { Spinner } from "../components/ui";
import { useRunning } from "../components/use_running";
import { pageClient, usePage } from "../page";

export const LEFT_BEHIND_TITLE = "上次护盾未正常结束，网络可能仍被指向已停止的护盾";

export function leftBehindLine(found: LeftBehind): string {
  return found.system_proxy
    ? "系统代理仍指向 quillon 的 127.0.0.1:17890，但护盾的代理核心没有运行（quillon 被强制结束、崩溃或断电）。此时浏览器等跟随系统代理的程序无法上网。"
    : "quillon 上次未正常退出，你原有的系统代理设置仍保存在备份中，尚未还原。";
}

/**
 * The greeting after quillon ended without its exit cleanup: what is left on the host, and the two
 * ways out. Read when the page is built, and again at each change of the shield's status while it
 * is shown, so that it goes once either way out is taken.
 */
export function LeftBehindNotice() {
  const shield = usePage((s) => s.shield);
  const busy = usePage((s) => s.togglingShield);
  const emergencyRestore = usePage((s) => s.emergencyRestore);
  const toggleShield = usePage((s) => s.toggleShield);
  const [found, setFound] = useState<LeftBehind | null>(null);
  const [restoring, restore] = useRunning(emergencyRestore);
  const [starting, start] = useRunning(() => toggleShield(true));

  const watched = found === null ? null : shield;
  useEffect(() => {
    let current = true;
    pageClient.getLeftBehind().then(
      (answer) => current && setFound(answer),
      () => current && setFound(null),
    );
    return () => {
      current = false;
    };
  }, [watched]);

  if (!found) return null;
  return (
    <div
      role="alert"
      data-testid="left-behind"
      className="mb-5 rounded-[20px] border border-warning/35 bg-warning/8 p-5 text-warning-deep"
    >
      <div className="flex items-start gap-3">
        <TriangleExclamationPoint size={18} className="mt-0.5 shrink-0" />
        <div className="min-w-0 flex-1">
          <div className="text-[14px] font-semibold">{LEFT_BEHIND_TITLE}</div>
          <p className="mt-1 text-[12.5px] leading-relaxed" data-testid="left-behind-line">
            {leftBehindLine(found)}
          </p>
          <div className="mt-3 flex flex-wrap gap-2">
            <button
              type="button"
              disabled={busy || restoring || starting}
              aria-busy={restoring}
              onClick={restore}
              data-testid="left-behind-restore"
              className="flex items-center gap-1.5 rounded-full border border-danger/30 bg-white px-4 py-2 text-[12.5px] font-medium text-danger-ink hover:bg-danger/8 disabled:opacity-50"
            >
              {restoring ? <Spinner size={14} /> : <RotateCcw size={14} />}
              恢复原有网络
            </button>
            <button
              type="button"
              disabled={busy || restoring || starting}
              aria-busy={starting}
              onClick={start}
              data-testid="left-behind-start"
              className="flex items-center gap-1.5 rounded-full bg-accent px-4 py-2 text-[12.5px] font-medium text-white hover:bg-accent-hover disabled:opacity-50"
            >
              {starting ? <Spinner size={14} /> : <ShieldCheck size={14} />}
              重新开启护盾
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
