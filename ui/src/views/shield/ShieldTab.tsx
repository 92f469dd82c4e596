import { Check, Copy, RotateCcw, Shield } from "lucide-preact";
import type { ServerProfile } from "../../api/records";
import { EmptyState, Spinner } from "../../components/ui";
import { useCopiedFlag } from "../../components/use_copied_flag";
import { useRunning } from "../../components/use_running";
import { COPIED_LABEL_MS } from "../../constants";
import { encode_sync_code } from "../../helpers/sync_code";
import { usePage } from "../../page";
import { EnvGuardCard } from "./EnvGuardCard";
import { InfoCards } from "./InfoCards";
import { RoutingCard } from "./RoutingCard";
import { StatusCard } from "./StatusCard";

export function ShieldTab() {
  const profile = usePage((s) => s.profile);
  const setActiveTab = usePage((s) => s.setActiveTab);
  if (!profile) {
    return (
      <EmptyState
        icon={<Shield size={26} />}
        title="尚未填写静态 ISP 信息"
        line="在「快速配置」粘贴你的静态住宅 ISP，自动借道本机 VPN 即可一键开启防泄漏护盾。"
        action="前往快速配置"
        onAction={() => setActiveTab("connect")}
      />
    );
  }
  return (
    <div className="flex flex-col gap-5" data-testid="shield-view">
      <Header profile={profile} />
      <StatusCard profile={profile} />
      <RoutingCard />
      <InfoCards profile={profile} />
      <EnvGuardCard />
    </div>
  );
}

function Header({ profile }: { profile: ServerProfile }) {
  const busy = usePage((s) => s.togglingShield);
  const emergencyRestore = usePage((s) => s.emergencyRestore);
  const [copied, copy] = useCopiedFlag(COPIED_LABEL_MS);
  const [restoring, restore] = useRunning(emergencyRestore);
  return (
    <div className="flex flex-wrap items-start justify-between gap-4">
      <div className="min-w-0">
        <h1 className="text-[24px] font-semibold">防泄漏护盾</h1>
        <p className="mt-1 text-[13px] text-secondary" data-testid="shield-subtitle">
          {profile.label} · 关闭窗口自动转入系统托盘后台继续防护
        </p>
      </div>
      <div className="flex shrink-0 gap-2">
        <button
          type="button"
          onClick={() => void copy(encode_sync_code(profile))}
          className="flex items-center gap-1.5 rounded-full border border-black/10 bg-white px-4 py-2 text-[12.5px] font-medium hover:bg-hover"
        >
          {copied ? <Check size={14} className="text-success" /> : <Copy size={14} />}
          {copied ? "已复制同步码" : "复制同步码"}
        </button>
        <button
          type="button"
          disabled={busy || restoring}
          aria-busy={restoring}
          onClick={restore}
          data-testid="emergency-restore"
          className="flex items-center gap-1.5 rounded-full border border-danger/30 bg-danger/8 px-4 py-2 text-[12.5px] font-medium text-danger-ink hover:bg-danger/12 disabled:opacity-50"
        >
          {restoring ? <Spinner size={14} /> : <RotateCcw size={14} />}
          紧急恢复网络
        </button>
      </div>
    </div>
  );
}
