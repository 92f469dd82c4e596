import { Clock, Globe, RefreshCw, RotateCcw, TriangleExclamationPoint } from "lucide-preact";
import { Spinner } from "../../components/ui";
import { useRunning } from "../../components/use_running";
import { usePage } from "../../page";
import { isSafe } from "../derived";

const GUARD_LINE =
  "保存 ISP 时自动封堵浏览器非代理 UDP 泄漏，并同步系统时区至 ISP 所在地区（默认兜底 America/Los_Angeles）；点击「还原原时区与 WebRTC」或「紧急恢复网络」可随时无痕还原。";

export function EnvGuardCard() {
  const safety = usePage((s) => s.safety);
  const guard = usePage((s) => s.envGuard);
  const updating = usePage((s) => s.updatingEnvGuard);
  const applyEnvGuardNow = usePage((s) => s.applyEnvGuardNow);
  const restoreEnvGuard = usePage((s) => s.restoreEnvGuard);
  const [applying, apply] = useRunning(applyEnvGuardNow);
  const [restoring, restore] = useRunning(restoreEnvGuard);
  const locked = updating || applying || restoring || isSafe(safety);
  const timezone = guard?.current_timezone ?? "";

  return (
    <div className="card rounded-[20px] p-6" data-testid="env-guard-card">
      <div className="flex flex-wrap items-start gap-4">
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-[12px] bg-accent/12 text-accent">
          <Globe size={19} />
        </span>
        <div className="min-w-0 flex-1 basis-[360px]">
          <div className="text-[14px] font-semibold">环境防泄漏加固 · 浏览器 WebRTC & ISP 归属地时区</div>
          <p className="mt-1 text-[12px] leading-relaxed text-secondary">
            {GUARD_LINE}
          </p>
        </div>
        <div className="flex shrink-0 flex-wrap gap-2">
          <button
            type="button"
            disabled={locked}
            aria-busy={applying}
            onClick={apply}
            data-testid="guard-apply"
            className="flex items-center gap-1.5 rounded-full bg-accent px-4 py-2 text-[12.5px] font-medium text-white hover:bg-accent-hover disabled:opacity-45"
          >
            {applying ? <Spinner size={14} /> : <RefreshCw size={14} />}
            同步时区与 WebRTC
          </button>
          {guard?.has_backup && (
            <button
              type="button"
              disabled={locked}
              aria-busy={restoring}
              onClick={restore}
              data-testid="guard-restore"
              className="flex items-center gap-1.5 rounded-full border border-black/10 bg-white px-4 py-2 text-[12.5px] font-medium hover:bg-hover disabled:opacity-45"
            >
              {restoring ? <Spinner size={14} /> : <RotateCcw size={14} />}
              还原原时区与 WebRTC
            </button>
          )}
        </div>
      </div>
      {(guard?.problems ?? []).map((problem) => (
        <div
          key={problem}
          className="mt-4 flex items-start gap-2 rounded-[12px] bg-warning/10 px-3.5 py-2.5 text-[12px] text-warning-deep"
          data-testid="guard-problem"
        >
          <TriangleExclamationPoint size={15} className="mt-px shrink-0" />
          <span>{problem}</span>
        </div>
      ))}
      <div className="mt-5 grid grid-cols-1 gap-3 md:grid-cols-2">
        <div className="rounded-[14px] bg-surface p-4">
          <div className="text-[12px] text-muted">浏览器 WebRTC 防泄漏</div>
          <div className="mt-1 text-[13.5px] font-semibold">
            {guard?.webrtc_protected ? (
              <span className="text-success-ink">已锁定（disable_non_proxied_udp）</span>
            ) : (
              <span className="text-muted">待同步</span>
            )}
          </div>
          <div className="mt-1.5 font-mono text-[11px] text-secondary">
            {guard && guard.webrtc_browsers.length > 0
              ? `已生效策略：${guard.webrtc_browsers.join(" / ")}（已开浏览器重启一次即可生效）`
              : coveredBrowsers(safety?.os)}
          </div>
        </div>
        <div className="rounded-[14px] bg-surface p-4">
          <div className="flex items-center gap-1.5 text-[12px] text-muted">
            <Clock size={13} />
            当前系统时区
          </div>
          <div
            className={`mt-1 font-mono text-[13.5px] font-semibold ${guard?.timezone_synced ? "text-success-ink" : ""}`}
            data-testid="current-timezone"
          >
            {timezone === "" ? "检测中..." : timezone}
          </div>
          <div className="mt-1.5 text-[11px] text-secondary">
            {guard?.original_timezone
              ? `已备份原时区：${guard.original_timezone}${guard.target_timezone ? ` → 目标：${guard.target_timezone}` : ""}`
              : "保存静态 ISP 后将自动备份当前时区并同步为 ISP 归属地时区"}
          </div>
        </div>
      </div>
    </div>
  );
}

/** The browsers whose policies the guard writes on this system. */
export function coveredBrowsers(os: string | undefined): string {
  return os === "windows" ? "覆盖 Chrome / Edge / Brave" : "覆盖 Chrome / Edge / Brave / Chromium";
}
