import { useState } from "preact/hooks";
import { decode_sync_code } from "../../helpers/sync_code";
import { usePage } from "../../page";

export function ImportForm({ onClose }: { onClose: () => void }) {
  const importManualProfile = usePage((s) => s.importManualProfile);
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

  return (
    <div className="card mt-3 rounded-[18px] p-5" data-testid="import-form">
      <div className="text-[13.5px] font-semibold">
        粘贴 <span className="font-mono text-[#007AFF]">qln://v1/...</span> 同步码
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
      {error && <p className="mt-2 text-[12px] text-[#D70015]">{error}</p>}
      <div className="mt-3 flex justify-end gap-2">
        <button
          type="button"
          onClick={onClose}
          className="rounded-full border border-black/10 bg-white px-4 py-1.5 text-[12.5px] font-medium hover:bg-[#EBEBF0]"
        >
          取消
        </button>
        <button
          type="button"
          onClick={() => void submit()}
          className="rounded-full bg-[#007AFF] px-4 py-1.5 text-[12.5px] font-medium text-white hover:bg-[#0066D6]"
        >
          立即导入
        </button>
      </div>
    </div>
  );
}
