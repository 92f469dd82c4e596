import { useState } from "preact/hooks";
import { ArrowRight, Check, CircleCheck, Copy, ShieldOff } from "lucide-preact";
import type { ServerProfile } from "../../api/records";
import { Chain, type ChainLink } from "../../components/ui";
import { useCopiedFlag } from "../../components/use_copied_flag";
import { SYNC_CODE_COPIED_LABEL_MS } from "../../constants";
import { encode_sync_code } from "../../helpers/sync_code";
import { usePage } from "../../page";
import { clearedParts, protocolText, shownLanding } from "../derived";

export function ConfiguredScreen({ profile, onEdit }: { profile: ServerProfile; onEdit: () => void }) {
  const setActiveTab = usePage((s) => s.setActiveTab);
  const unbindServer = usePage((s) => s.unbindServer);
  const active = usePage((s) => s.shield?.shield_active ?? false);
  const [confirming, setConfirming] = useState(false);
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
        <div
          className={`flex h-14 w-14 items-center justify-center rounded-[16px] ${
            active ? "bg-success/15 text-success-ink" : "bg-surface text-faint"
          }`}
          data-testid="configured-icon"
          data-active={active}
        >
          {active ? <CircleCheck size={28} /> : <ShieldOff size={28} />}
        </div>
        <h1 className="mt-4 text-[22px] font-semibold" data-testid="profile-label">
          {profile.label}
        </h1>
        <p className="mt-2 text-[13px] text-secondary" data-testid="configured-claim">
          {active
            ? "已自动串联本机 VPN，Claude 流量已严格锁定至你的独享静态住宅 ISP"
            : "配置已保存，防泄漏护盾尚未开启：开启护盾后，Claude 流量才会锁定至你的独享静态住宅 ISP"}
        </p>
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
        <button
          type="button"
          onClick={() => setConfirming(true)}
          className="text-secondary hover:text-danger-ink"
          data-testid="clear-profile"
        >
          清除当前配置
        </button>
      </div>
      {confirming && (
        <ClearConfirm
          profile={profile}
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            setConfirming(false);
            void unbindServer();
          }}
        />
      )}
    </div>
  );
}

function ClearConfirm(props: { profile: ServerProfile; onCancel: () => void; onConfirm: () => void }) {
  return (
    <div
      role="alertdialog"
      aria-labelledby="clear-confirm-title"
      className="mt-4 rounded-[16px] border border-danger/25 bg-danger/8 p-4 text-[12.5px]"
      data-testid="clear-confirm"
    >
      <div id="clear-confirm-title" className="font-medium text-danger-ink">
        确定清除当前配置？
      </div>
      <p className="mt-1 leading-relaxed text-secondary" data-testid="clear-confirm-text">
        将从本机删除{clearedParts(props.profile)}，且无法恢复；运行中的防泄漏护盾会一并关闭，系统代理随之还原。
      </p>
      <div className="mt-3 flex justify-end gap-2">
        <button
          type="button"
          onClick={props.onCancel}
          className="rounded-full border border-black/10 bg-white px-4 py-1.5 font-medium hover:bg-hover"
        >
          取消
        </button>
        <button
          type="button"
          onClick={props.onConfirm}
          className="rounded-full bg-danger px-4 py-1.5 font-medium text-white hover:opacity-90"
          data-testid="clear-confirm-yes"
        >
          确认清除
        </button>
      </div>
    </div>
  );
}
