import { useEffect } from "preact/hooks";
import { ChevronDown, ChevronRight, RefreshCw, Wifi } from "lucide-preact";
import { FormRow } from "../../components/FormRow";
import { Pill } from "../../components/ui";
import { usePage } from "../../page";
import type { ProxyProtocol } from "../../api/records";
import type { SetupDraft } from "./setup_draft";

export function LocalVpnPanel({ draft, change }: { draft: SetupDraft; change: (c: Partial<SetupDraft>) => void }) {
  const detection = usePage((s) => s.detectedVpn);
  const scanning = usePage((s) => s.detectingVpn);
  const detectLocalVpn = usePage((s) => s.detectLocalVpn);

  // A proxy port that detection found prefills the manual fields.
  useEffect(() => {
    if (detection?.detected && detection.kind === "local_proxy") {
      change({ manualHost: detection.host, manualPort: String(detection.port), manualProtocol: detection.protocol });
    }
  }, [detection, change]);

  const detected = detection?.detected === true;
  return (
    <div className="card rounded-[18px] p-5" data-testid="local-vpn-panel">
      <div className="flex items-center gap-3">
        <div
          className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-[12px] ${
            detected ? "bg-success/15 text-success-ink" : "bg-warning/15 text-warning-ink"
          }`}
        >
          <Wifi size={19} />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="text-[14px] font-semibold">本机 VPN 前置通道</span>
            {detected ? (
              <Pill tone="green">已自动就绪</Pill>
            ) : scanning ? (
              <Pill tone="blue">检测中</Pill>
            ) : (
              <Pill tone="orange">未检测到</Pill>
            )}
          </div>
          <div className="mt-0.5 break-words text-[12px] text-secondary" data-testid="local-vpn-detail">
            {detection ? detection.detail : "正在自动扫描本机已开启的 VPN..."}
          </div>
        </div>
        <button
          type="button"
          disabled={scanning}
          onClick={() => void detectLocalVpn()}
          className="flex shrink-0 items-center gap-1.5 rounded-full border border-black/10 bg-white px-3 py-1.5 text-[12px] font-medium hover:bg-hover disabled:opacity-50"
        >
          <RefreshCw size={13} className={scanning ? "animate-spin" : ""} />
          重新检测
        </button>
      </div>
      <div className="mt-4 border-t border-black/6 pt-3">
        <button
          type="button"
          onClick={() => change({ manualOpen: !draft.manualOpen })}
          aria-expanded={draft.manualOpen}
          className="flex items-center gap-1 text-[12px] text-secondary hover:text-ink"
        >
          {draft.manualOpen ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
          手动指定本机 VPN 端口（自动识别正常时无需修改）
        </button>
        {draft.manualOpen && (
          <div className="mt-3 grid grid-cols-3 gap-3">
            <FormRow label="地址">
              <input
                className="field font-mono"
                value={draft.manualHost}
                onInput={(e) => change({ manualHost: e.currentTarget.value })}
              />
            </FormRow>
            <FormRow label="端口">
              <input
                type="number"
                className="field font-mono"
                value={draft.manualPort}
                onInput={(e) => change({ manualPort: e.currentTarget.value })}
              />
            </FormRow>
            <FormRow label="协议">
              <select
                className="field"
                value={draft.manualProtocol}
                onChange={(e) => change({ manualProtocol: e.currentTarget.value as ProxyProtocol })}
              >
                <option value="socks5">SOCKS5</option>
                <option value="http">HTTP</option>
              </select>
            </FormRow>
          </div>
        )}
      </div>
    </div>
  );
}
