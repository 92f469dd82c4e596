import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { Link, Lock, Radar, Save, Shield, ShieldCheck, TriangleExclamationPoint } from "lucide-preact";
import type { ServerProfile } from "../../api/records";
import { Chain, type ChainLink, Pill, Spinner } from "../../components/ui";
import { useRunning } from "../../components/use_running";
import { default_isp_landing } from "../../helpers/isp_paste";
import { usePage } from "../../page";
import { isSafe, NOT_FOLLOWED_HINT, protocolText, shownLanding, takeoverNotFollowed } from "../derived";
import { type EditorDraft, editorProblems, IspEditor } from "./IspEditor";

export function StatusCard({ profile }: { profile: ServerProfile }) {
  const safety = usePage((s) => s.safety);
  const shield = usePage((s) => s.shield);
  const busy = usePage((s) => s.togglingShield);
  const toggleShield = usePage((s) => s.toggleShield);
  const setActiveTab = usePage((s) => s.setActiveTab);
  const updateIspLanding = usePage((s) => s.updateIspLanding);
  const savingProfile = usePage((s) => s.savingProfile);
  const [editor, setEditor] = useState<EditorDraft | null>(null);
  const [savingEditor, saveEditorOnce] = useRunning(saveEditor);

  const safe = isSafe(safety);
  const active = shield?.shield_active ?? false;
  const notFollowed = takeoverNotFollowed(shield);
  // The core runs and fails closed, but the chain did not answer: no claim of protection in force.
  const broken = active && (shield?.chain_broken ?? false);
  const problems = active ? (shield?.problems ?? []) : [];
  const landing = shownLanding(profile);

  function openEditor() {
    setEditor({ landing: profile.isp_landing ?? { ...default_isp_landing(), enabled: true }, pasted: "", message: null });
  }

  async function saveEditor() {
    if (!editor) return;
    if (Object.keys(editorProblems(editor.landing)).length > 0) {
      setEditor({ ...editor, checked: true });
      return;
    }
    await updateIspLanding({ ...editor.landing, enabled: true });
    setEditor(null);
  }

  const links: ChainLink[] = [
    { text: "本机" },
    { text: `本机 VPN · ${shield?.local_vpn_target ?? profile.server_ip}`, tone: "blue" },
    ...(landing
      ? [
          {
            text: `静态 ISP · ${landing.server}:${landing.port} (${protocolText(landing.protocol)})`,
            tone: broken ? ("orange" as const) : ("green" as const),
          },
        ]
      : []),
    { text: "Claude" },
  ];

  return (
    <div className="card rounded-[20px] p-6" data-testid="status-block">
      <div className="flex flex-wrap items-center gap-4">
        <StateTile active={active} safe={safe} partial={active && (notFollowed || broken)} />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <span className="text-[18px] font-semibold" data-testid="shield-state">
              {active ? "护盾已开启" : safe ? "宿主机 Safe Mode" : "护盾已就绪"}
            </span>
            {broken ? (
              <Pill tone="orange">链路未通</Pill>
            ) : active && notFollowed ? (
              <Pill tone="orange">浏览器可能未跟随</Pill>
            ) : active ? (
              <Pill tone="green">实时防护中</Pill>
            ) : safe ? (
              <Pill tone="orange">只读锁定</Pill>
            ) : (
              <Pill tone="grey">待启动</Pill>
            )}
          </div>
          <div className="mt-1 truncate font-mono text-[12px] text-secondary">
            预期 Claude 落地 IP：{landing ? landing.server : "未配置"}
          </div>
        </div>
        <div className="flex shrink-0 gap-2">
          <button
            type="button"
            onClick={() => setActiveTab("check")}
            className="flex items-center gap-1.5 rounded-full border border-black/10 bg-white px-4 py-2 text-[13px] font-medium hover:bg-hover"
          >
            <Radar size={15} />
            标准体检
          </button>
          <button
            type="button"
            disabled={busy || safe}
            aria-busy={busy}
            onClick={() => void toggleShield(!active)}
            data-testid="shield-toggle"
            className={`flex items-center gap-1.5 rounded-full px-5 py-2 text-[13px] font-semibold disabled:opacity-45 ${
              active ? "bg-track text-danger-ink hover:bg-track-hover" : "bg-accent text-white hover:bg-accent-hover"
            }`}
          >
            {busy && <Spinner size={14} />}
            {active ? "关闭护盾" : "开启护盾"}
          </button>
        </div>
      </div>

      <div className="mt-5">
        <Chain links={links}>
          <button
            type="button"
            onClick={openEditor}
            className="flex items-center gap-1 text-[12px] font-medium text-accent hover:underline"
          >
            <Link size={13} />
            更换 ISP
          </button>
        </Chain>
      </div>

      {editor && (
        <>
          <IspEditor draft={editor} change={setEditor} />
          <div className="mt-3 flex justify-end gap-2">
            <button
              type="button"
              onClick={() => setEditor(null)}
              className="rounded-full border border-black/10 bg-white px-4 py-1.5 text-[12.5px] font-medium hover:bg-hover"
            >
              取消
            </button>
            <button
              type="button"
              disabled={savingProfile || savingEditor}
              aria-busy={savingEditor}
              onClick={saveEditorOnce}
              data-testid="editor-save"
              className="flex items-center gap-1.5 rounded-full bg-accent px-4 py-1.5 text-[12.5px] font-medium text-white hover:bg-accent-hover disabled:opacity-45"
            >
              {savingEditor ? <Spinner size={14} /> : <Save size={14} />}
              保存并自动识别协议
            </button>
          </div>
        </>
      )}

      {problems.map((problem) => (
        <WarningNote key={problem} testId="shield-problem">
          {problem}
        </WarningNote>
      ))}

      {notFollowed && <WarningNote testId="not-followed-note">{NOT_FOLLOWED_HINT}</WarningNote>}

      {safe && (
        <WarningNote testId="safe-mode-note">
          <span className="font-medium">宿主机保护已锁定：</span>
          {safety?.reason ?? ""}
        </WarningNote>
      )}
    </div>
  );
}

function WarningNote({ testId, children }: { testId: string; children: ComponentChildren }) {
  return (
    <div
      className="mt-4 flex items-start gap-2 rounded-[12px] bg-warning/10 px-3.5 py-2.5 text-[12px] text-warning-deep"
      data-testid={testId}
    >
      <TriangleExclamationPoint size={15} className="mt-px shrink-0" />
      <span>{children}</span>
    </div>
  );
}

function StateTile({ active, safe, partial }: { active: boolean; safe: boolean; partial: boolean }) {
  const look =
    partial || (!active && safe)
      ? "bg-warning/15 text-warning"
      : active
        ? "bg-linear-to-b from-success-light to-success-vivid text-white shadow-[0_6px_20px] shadow-success/40"
        : "bg-track text-neutral";
  return (
    <div className={`flex h-16 w-16 shrink-0 items-center justify-center rounded-[18px] ${look}`}>
      {active ? <ShieldCheck size={30} /> : safe ? <Lock size={28} /> : <Shield size={30} />}
    </div>
  );
}
