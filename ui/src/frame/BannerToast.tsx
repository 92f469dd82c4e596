import { RefreshCw, X } from "lucide-preact";
import { usePage } from "../page";
import type { BannerKind } from "../store/page_store";

const TONES: Record<BannerKind, { border: string; text: string; dot: string }> = {
  error: { border: "border-danger/25", text: "text-danger-ink", dot: "bg-danger" },
  success: { border: "border-success/30", text: "text-success-deep", dot: "bg-success" },
  warning: { border: "border-warning/35", text: "text-warning-deep", dot: "bg-warning" },
  info: { border: "border-black/8", text: "text-ink", dot: "bg-accent" },
};

export function BannerToast() {
  const banner = usePage((s) => s.banner);
  const clearBanner = usePage((s) => s.clearBanner);
  const unanswered = usePage((s) => s.unanswered);
  if (!banner) return null;
  const tone = TONES[banner.kind];
  const retry = unanswered?.banner === banner ? unanswered.retry : null;
  // The banner takes its own row above the content, so it never covers a button the user needs.
  return (
    <div className="flex shrink-0 justify-center px-6 pt-4">
      <div
        role="status"
        data-testid="banner"
        data-kind={banner.kind}
        className={`glass pointer-events-auto flex w-full max-w-[672px] items-start gap-2.5 rounded-[16px] border px-4 py-3 text-[12.5px] shadow-lg ${tone.border} ${tone.text}`}
      >
        <span className={`mt-[5px] h-2 w-2 shrink-0 rounded-full ${tone.dot}`} aria-hidden="true" />
        <span className="min-w-0 flex-1 break-words leading-relaxed" data-testid="banner-text">
          {banner.text}
        </span>
        {retry && (
          <button
            type="button"
            onClick={() => void retry()}
            data-testid="banner-retry"
            className="flex shrink-0 items-center gap-1 rounded-full border border-current/30 px-2.5 py-0.5 font-medium hover:bg-black/5"
          >
            <RefreshCw size={12} />
            重试
          </button>
        )}
        <button
          type="button"
          onClick={clearBanner}
          data-testid="banner-close"
          className="shrink-0 rounded-full p-0.5 opacity-70 hover:bg-black/5 hover:opacity-100"
        >
          <X size={14} />
        </button>
      </div>
    </div>
  );
}
