import { RefreshCw, TriangleExclamationPoint } from "lucide-preact";
import { Spinner } from "../components/ui";
import { usePage } from "../page";

/** Shown in place of the views until the start-up reads answer: neither setup nor a profile yet. */
export function StartupLoading() {
  return (
    <div className="flex flex-col items-center pt-24 text-[13px] text-secondary" data-testid="startup-loading">
      <Spinner size={22} />
      <p className="mt-3">正在读取 quillon 的当前状态…</p>
    </div>
  );
}

/** Shown in place of the views when the start-up reads failed: the reason, and a retry. */
export function StartupError({ text }: { text: string }) {
  const retrying = usePage((s) => s.startingUp);
  const bootstrap = usePage((s) => s.bootstrap);
  return (
    <div className="mx-auto max-w-[540px] pt-16" data-testid="startup-error">
      <div className="card flex flex-col items-center rounded-[20px] px-8 py-10 text-center">
        <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-[16px] bg-danger/12 text-danger-ink">
          <TriangleExclamationPoint size={26} />
        </div>
        <p className="text-[13px] leading-relaxed text-danger-ink" data-testid="startup-error-text">
          {text}
        </p>
        <button
          type="button"
          disabled={retrying}
          aria-busy={retrying}
          onClick={() => void bootstrap()}
          data-testid="startup-retry"
          className="mt-6 flex items-center gap-1.5 rounded-full bg-accent px-5 py-2 text-[13px] font-medium text-white hover:bg-accent-hover disabled:opacity-45"
        >
          {retrying ? <Spinner size={14} /> : <RefreshCw size={14} />}
          重试
        </button>
      </div>
    </div>
  );
}
