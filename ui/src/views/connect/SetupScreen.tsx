import { useState } from "preact/hooks";
import { ArrowRight, Upload } from "lucide-preact";
import { Segmented, Spinner } from "../../components/ui";
import { BrandTile } from "../../frame/Sidebar";
import { usePage } from "../../page";
import type { IspScope } from "../../api/records";
import { ImportForm } from "./ImportForm";
import { IspBlock } from "./IspBlock";
import { LocalVpnPanel } from "./LocalVpnPanel";
import { formLanding, formLocalVpn, type SetupDraft } from "./setup_draft";

export const SCOPE_CHOICES: { value: IspScope; label: string }[] = [
  { value: "ai_only", label: "仅 Claude/AI（省流量）" },
  { value: "all_overseas", label: "全部海外" },
];

interface Props {
  draft: SetupDraft;
  change: (c: Partial<SetupDraft>) => void;
  editing: boolean;
  onStopEditing: () => void;
}

export function SetupScreen({ draft, change, editing, onStopEditing }: Props) {
  const safety = usePage((s) => s.safety);
  const busy = usePage((s) => s.togglingShield);
  const setupLocalVpnIsp = usePage((s) => s.setupLocalVpnIsp);
  const [importOpen, setImportOpen] = useState(false);
  const landing = formLanding(draft);

  async function submit() {
    if (!landing) return;
    const local_vpn = formLocalVpn(draft);
    onStopEditing();
    await setupLocalVpnIsp({ isp_landing: landing, local_vpn, routing_mode: "rule", label: null }, true);
  }

  return (
    <div className="mx-auto max-w-[580px] pt-4" data-testid="setup-screen">
      <div className="mb-7 flex flex-col items-center text-center">
        <BrandTile size={56} radius={16} icon={28} />
        <h1 className="mt-4 text-[26px] font-semibold">填入静态 ISP，一键锁定纯净出口</h1>
        <p className="mt-2 text-[13px] text-secondary">自动借道你电脑上已开启的 VPN 串联独享静态住宅 IP，自动识别代理协议</p>
      </div>

      <div className="space-y-3">
        <LocalVpnPanel draft={draft} change={change} />
        <IspBlock draft={draft} change={change} />
        <div className="card flex flex-wrap items-center justify-between gap-3 rounded-[18px] p-5">
          <div>
            <div className="text-[14px] font-semibold">静态 ISP 保护范围</div>
            <div className="mt-0.5 text-[12px] text-secondary">
              推荐「仅 Claude/AI」，其余日常外网走原有 VPN，大幅节省 ISP 流量
            </div>
          </div>
          <Segmented choices={SCOPE_CHOICES} value={draft.scope} onChoose={(scope) => change({ scope })} testId="scope" />
        </div>
        <button
          type="button"
          disabled={busy || landing === null}
          aria-busy={busy}
          onClick={() => void submit()}
          data-testid="setup-submit"
          className="flex w-full items-center justify-center gap-2 rounded-[14px] bg-accent py-3.5 text-[14px] font-semibold text-white shadow-[0_6px_18px] shadow-accent/25 hover:bg-accent-hover disabled:opacity-45 disabled:shadow-none"
        >
          {busy ? (
            <>
              <Spinner />
              正在自动识别协议并开启护盾...
            </>
          ) : (
            <>
              {safety?.safe_mode ? "保存静态 ISP 并预览规则" : "保存并开启防泄漏护盾"}
              <ArrowRight size={16} />
            </>
          )}
        </button>
        {editing && (
          <div className="text-center">
            <button type="button" onClick={onStopEditing} className="text-[12.5px] text-secondary hover:text-ink">
              取消修改，返回当前配置
            </button>
          </div>
        )}
      </div>

      <div className="mt-6 text-center">
        <button
          type="button"
          onClick={() => setImportOpen(!importOpen)}
          className="inline-flex items-center gap-1.5 text-[12.5px] text-accent hover:underline"
        >
          <Upload size={14} />
          已有另一台电脑的 qln:// 同步码？点此导入
        </button>
      </div>
      {importOpen && <ImportForm onClose={() => setImportOpen(false)} />}
    </div>
  );
}
