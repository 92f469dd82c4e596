import { Check, Copy, FileCodeCorner } from "lucide-preact";
import { EmptyState } from "../../components/ui";
import { useCopiedFlag } from "../../components/use_copied_flag";
import { COPIED_LABEL_MS } from "../../constants";
import { usePage } from "../../page";

/** The controller secret the back end writes into a preview; a running core gets a random one. */
const PREVIEW_SECRET = "DEMO_ONLY_CTRL_PASS_WORD";

export function RulesTab() {
  const profile = usePage((s) => s.profile);
  const bundle = usePage((s) => s.dryRunBundle);
  const setActiveTab = usePage((s) => s.setActiveTab);
  const [copied, copy] = useCopiedFlag(COPIED_LABEL_MS);

  if (!profile || !bundle) {
    return (
      <EmptyState
        icon={<FileCodeCorner size={26} />}
        title="暂无已生成的配置"
        line="在「快速配置」保存静态 ISP 后，可在此透明审查每一行生成的代理与分流规则。"
        action="前往配置"
        onAction={() => setActiveTab("connect")}
      />
    );
  }
  return (
    <div className="flex flex-col gap-5" data-testid="rules-view">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-[24px] font-semibold">规则审查</h1>
          <p className="mt-1 text-[13px] text-secondary">
            隔离端口 17890 / 19090 · Claude 全域严格锁死静态 ISP · 普通外网走本机 VPN 省流量
          </p>
        </div>
        <button
          type="button"
          onClick={() => void copy(bundle.mihomo_config)}
          className="flex shrink-0 items-center gap-1.5 rounded-full border border-black/10 bg-white px-4 py-2 text-[12.5px] font-medium hover:bg-hover"
        >
          {copied ? <Check size={14} className="text-success" /> : <Copy size={14} />}
          {copied ? "已复制" : "复制配置"}
        </button>
      </div>
      <p className="text-[12px] text-secondary" data-testid="preview-secret-note">
        预览中的控制接口密钥 {PREVIEW_SECRET} 只是占位：护盾每次启动内核时都会改用新生成的随机密钥，不会使用这一串。
      </p>
      <pre
        className="card max-h-[560px] overflow-auto rounded-[18px] p-5 font-mono text-[12px] leading-relaxed"
        data-testid="mihomo-config"
      >
        {bundle.mihomo_config}
      </pre>
    </div>
  );
}
