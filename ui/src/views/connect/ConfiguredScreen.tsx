import { ArrowRight, Check, CircleCheck, Copy } from "lucide-preact";
import type { ServerProfile } from "../../api/records";
import { Chain, type ChainLink } from "../../components/ui";
import { useCopiedFlag } from "../../components/use_copied_flag";
import { SYNC_CODE_COPIED_LABEL_MS } from "../../constants";
import { encode_sync_code } from "../../helpers/sync_code";
import { usePage } from "../../page";
import { protocolText, shownLanding } from "../derived";

export function ConfiguredScreen({ profile, onEdit }: { profile: ServerProfile; onEdit: () => void }) {
  const setActiveTab = usePage((s) => s.setActiveTab);
  const unbindServer = usePage((s) => s.unbindServer);
  const [copied, copy] = useCopiedFlag(SYNC_CODE_COPIED_LABEL_MS);
  const landing = shownLanding(profile);
  const links: ChainLink[] = [
    { text: "本机" },
    { text: `本机 VPN · ${profile.server_ip}`, tone: "blue" },
    ...(landing
      ? [{ text: `静态 ISP · ${landing.server} (${protocolText(landing.protocol)})`, tone: "green" as const }]
      : []),
    { text: "Claude" },
  ];

  return (
    <div className="mx-auto max-w-[580px] pt-6" data-testid="configured-screen">
      <div className="card flex flex-col items-center rounded-[24px] p-8 text-center">
        <div className="flex h-14 w-14 items-center justify-center rounded-[16px] bg-success/15 text-success-ink">
          <CircleCheck size={28} />
        </div>
        <h1 className="mt-4 text-[22px] font-semibold" data-testid="profile-label">
          {profile.label}
        </h1>
        <p className="mt-2 text-[13px] text-secondary">已自动串联本机 VPN，Claude 流量已严格锁定至你的独享静态住宅 ISP</p>
        <div className="mt-6 w-full">
          <Chain links={links} />
        </div>
        <div className="mt-6 flex flex-wrap justify-center gap-3">
          <button
            type="button"
            onClick={() => setActiveTab("shield")}
            className="flex items-center gap-1.5 rounded-full bg-accent px-5 py-2.5 text-[13px] font-medium text-white hover:bg-accent-hover"
          >
            前往防泄漏护盾
            <ArrowRight size={15} />
          </button>
          <button
            type="button"
            onClick={() => void copy(encode_sync_code(profile))}
            className="flex items-center gap-1.5 rounded-full border border-black/10 bg-white px-5 py-2.5 text-[13px] font-medium hover:bg-hover"
          >
            {copied ? <Check size={15} className="text-success" /> : <Copy size={15} />}
            {copied ? "已复制同步码" : "复制同步码"}
          </button>
        </div>
      </div>
      <div className="mt-4 flex items-center justify-center gap-3 text-[12.5px]">
        <button type="button" onClick={onEdit} className="text-accent hover:underline">
          更换静态 ISP
        </button>
        <span className="text-separator">|</span>
        <button type="button" onClick={() => void unbindServer()} className="text-secondary hover:text-danger-ink">
          清除当前配置
        </button>
      </div>
    </div>
  );
}
