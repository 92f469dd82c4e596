import { useState } from "preact/hooks";
import { Spinner } from "../../components/ui";
import { useRunning } from "../../components/use_running";
import { decode_sync_code } from "../../helpers/sync_code";
import { usePage } from "../../page";

export function ImportForm({ onClose }: { onClose: () => void }) {
  const importManualProfile = usePage((s) => s.importManualProfile);
  const savingProfile = usePage((s) => s.savingProfile);
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);

  async function submit() {
    setError(null);
    const profile = decode_sync_code(code);
    if (!profile) {
      setError("无法识别此同步码，请确认以 qln://v1/ 开头并复制完整。");
      return;
    }
    await importManualProfile(profile);
    setCode("");
    onClose();
  }
  const [importing, submitOnce] = useRunning(submit);

  return (
    <div className="card mt-3 rounded-[18px] p-5" data-testid="import-form">
      <div className="text-[13.5px] font-semibold">
        粘贴 <span className="font-mono text-accent">qln://v1/...</span> 同步码
      </div>
      <textarea
        rows={2}
        className="field mt-3 resize-none font-mono"
        placeholder="将另一台电脑上复制的同步码粘到这里，自动同步全部配置"
        value={code}
        onInput={(e) => {
          setCode(e.currentTarget.value);
          setError(null);
        }}
      />
      {error && <p className="mt-2 text-[12px] text-danger-ink">{error}</p>}
      <div className="mt-3 flex justify-end gap-2">
        <button
          type="button"
          onClick={onClose}
          className="rounded-full border border-black/10 bg-white px-4 py-1.5 text-[12.5px] font-medium hover:bg-hover"
        >
          取消
        </button>
        <button
          type="button"
          disabled={savingProfile || importing}
          aria-busy={importing}
          onClick={submitOnce}
          className="flex items-center gap-1.5 rounded-full bg-accent px-4 py-1.5 text-[12.5px] font-medium text-white hover:bg-accent-hover disabled:opacity-45"
        >
          {importing && <Spinner size={13} />}
          立即导入
        </button>
      </div>
    </div>
  );
}
