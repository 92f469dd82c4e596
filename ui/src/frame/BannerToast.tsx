import { X } from "lucide-preact";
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
  if (!banner) return null;
  const tone = TONES[banner.kind];
  return (
    <div className="pointer-events-none absolute inset-x-0 top-4 z-20 flex justify-center px-6">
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
