import type { CoreDownloadProgress } from "../../api/records";
import { Fact } from "../../components/ui";
import { percentOf, sizeText } from "../../helpers/download_figures";
import { usePage } from "../../page";

const PHASE_TEXT: Record<string, string> = {
  listing: "正在查询最新版本…",
  downloading: "正在下载",
  verifying: "正在校验 SHA-256…",
  unpacking: "正在解压…",
  checking: "正在检查内核能否运行…",
  installing: "正在安装…",
};

function DownloadProgress({ progress }: { progress: CoreDownloadProgress | null }) {
  const cancel = usePage((s) => s.cancelProxyCoreInstall);
  const percent = progress ? percentOf(progress) : null;
  const phase = progress ? (PHASE_TEXT[progress.phase] ?? "正在准备…") : "正在准备…";
  return (
    <div className="flex flex-col gap-1.5" data-testid="core-progress">
      <div className="flex items-center justify-between text-[12px] text-muted">
        <span data-testid="core-progress-phase">
          {phase}
          {progress?.phase === "downloading" && progress.file ? ` ${progress.file}` : ""}
        </span>
        {progress && progress.phase === "downloading" && (
          <span className="font-mono" data-testid="core-progress-size">
            {percent !== null ? `${percent}% · ` : ""}
            {sizeText(progress.received_bytes)}
            {progress.expected_bytes > 0 ? ` / ${sizeText(progress.expected_bytes)}` : ""}
          </span>
        )}
      </div>
      <div
        className="h-1.5 w-full overflow-hidden rounded-full bg-black/10"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
      >
        <div className="h-full bg-accent transition-all" style={{ width: `${percent ?? 0}%` }} />
      </div>
      <button
        type="button"
        onClick={() => void cancel()}
        className="self-end rounded-[10px] border border-black/10 bg-white px-3 py-1 text-[12px] hover:bg-hover"
        data-testid="core-cancel"
      >
        取消下载
      </button>
    </div>
  );
}

/** The core file's state, and where it is missing, its download. */
export function CoreFileFact() {
  const found = usePage((s) => s.safety?.mihomo_binary_found ?? false);
  const installing = usePage((s) => s.coreInstalling);
  const progress = usePage((s) => s.coreProgress);
  const failure = usePage((s) => s.coreError);
  const install = usePage((s) => s.installProxyCore);

  return (
    <>
      <Fact label="内核文件">
        {found ? (
          <span className="text-success-ink">已就绪</span>
        ) : (
          <span className="text-warning-ink">{installing ? "下载中" : "缺失"}</span>
        )}
      </Fact>
      {installing && <DownloadProgress progress={progress} />}
      {!installing && !found && (
        <button
          type="button"
          onClick={() => void install()}
          className="w-full rounded-[10px] border border-black/10 bg-white py-1.5 text-[12.5px] font-medium hover:bg-hover"
          data-testid="core-download"
        >
          下载 mihomo 内核
        </button>
      )}
      {!installing && failure && (
        <p className="text-[12px] text-warning-ink" data-testid="core-error">
          下载内核失败：{failure}
        </p>
      )}
    </>
  );
}
