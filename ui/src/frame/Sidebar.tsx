import type { LucideIcon } from "lucide-preact";
import { FileCodeCorner, Radar, Shield, ShieldCheck, SlidersHorizontal } from "lucide-preact";
import { usePage } from "../page";
import type { TabId } from "../store/page_store";
import { landingServer, takeoverNotFollowed } from "../views/derived";
import { PAGE_VERSION } from "../version";

const TABS: { id: TabId; label: string; icon: LucideIcon }[] = [
  { id: "connect", label: "快速配置", icon: SlidersHorizontal },
  { id: "shield", label: "防泄漏护盾", icon: Shield },
  { id: "check", label: "标准体检", icon: Radar },
  { id: "templates", label: "规则审查", icon: FileCodeCorner },
];

export function Sidebar() {
  return (
    <aside className="sidebar flex w-[232px] shrink-0 select-none flex-col px-[14px] py-5" data-testid="sidebar">
      <Brand />
      <Navigation />
      <div className="mt-auto">
        <StatusCard />
        <SafetyLine />
        <div className="mt-1.5 px-1 text-[10px] text-muted" data-testid="page-version">
          quillon {PAGE_VERSION}
        </div>
      </div>
    </aside>
  );
}

export function BrandTile({ size, radius, icon }: { size: number; radius: number; icon: number }) {
  return (
    <div
      className="flex shrink-0 items-center justify-center bg-linear-to-b from-brand-light via-accent to-brand-deep text-white"
      style={{ width: size, height: size, borderRadius: radius }}
    >
      <ShieldCheck size={icon} strokeWidth={2.2} />
    </div>
  );
}

function Brand() {
  return (
    <div className="mb-6 flex items-center gap-2.5 px-1.5">
      <BrandTile size={36} radius={11} icon={19} />
      <div className="leading-tight">
        <div className="text-[14px] font-semibold">quillon</div>
        <div className="text-[11px] text-muted">独立防泄漏护盾</div>
      </div>
    </div>
  );
}

function Navigation() {
  const activeTab = usePage((s) => s.activeTab);
  const setActiveTab = usePage((s) => s.setActiveTab);
  // Before the first reads answer no tab is shown, so none is marked.
  const unread = usePage((s) => s.safety === null && s.startupError === null);
  return (
    <nav className="flex flex-col gap-1">
      {TABS.map(({ id, label, icon: Icon }) => {
        const active = !unread && id === activeTab;
        return (
          <button
            type="button"
            key={id}
            data-tab={id}
            aria-current={active ? "page" : undefined}
            onClick={() => setActiveTab(id)}
            className={`flex items-center gap-2.5 rounded-[10px] px-3 py-2 text-left text-[13px] font-medium ${
              active
                ? "bg-accent text-white shadow-[0_4px_12px] shadow-accent/28"
                : "text-nav hover:bg-black/5"
            }`}
          >
            <Icon size={16} className={active ? "text-white" : "text-secondary"} />
            {label}
          </button>
        );
      })}
    </nav>
  );
}

function StatusCard() {
  const shield = usePage((s) => s.shield);
  const profile = usePage((s) => s.profile);
  const unread = usePage((s) => s.shield === null && s.startupError === null);
  const isp = profile ? landingServer(profile) : null;
  const [dot, word] = unread
    ? ["bg-idle", "读取中"]
    : shield?.shield_active
      ? shield.chain_broken
        ? ["bg-warning", "链路未通"]
        : takeoverNotFollowed(shield)
          ? ["bg-warning", "部分生效"]
          : ["bg-success", "保护中"]
      : profile
        ? ["bg-accent", "已就绪"]
        : ["bg-idle", "待配置"];
  return (
    <div className="rounded-[14px] border border-black/6 bg-white/75 px-3.5 py-3" data-testid="status-card">
      <div className="flex items-center justify-between text-[12px]">
        <span className="text-secondary">运行状态</span>
        <span className="flex items-center gap-1.5 font-medium">
          <span className={`h-2 w-2 rounded-full ${dot}`} aria-hidden="true" />
          {word}
        </span>
      </div>
      {profile && (
        <div className="mt-2.5 space-y-1 border-t border-black/6 pt-2.5 font-mono text-[11px]">
          <div className="truncate text-secondary">VPN · {profile.server_ip}</div>
          {isp !== null && <div className="truncate text-success-ink">ISP · {isp}</div>}
        </div>
      )}
    </div>
  );
}

function SafetyLine() {
  const safety = usePage((s) => s.safety);
  if (!safety) return null;
  return (
    <div className="mt-2.5 flex items-center justify-between px-1 text-[10.5px] text-muted" data-testid="safety-line">
      <span>{safety.safe_mode ? "Safe Mode（只读）" : "独立运行环境"}</span>
      <span className="font-mono">{safety.os.toUpperCase()}</span>
    </div>
  );
}
