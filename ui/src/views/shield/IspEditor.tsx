import { ClipboardPaste, Sparkles } from "lucide-preact";
import type { IspLandingConfig } from "../../api/records";
import { FieldProblem, FormRow } from "../../components/FormRow";
import { Segmented } from "../../components/ui";
import { PORT_INVALID, SERVER_MISSING, parse_isp_paste } from "../../helpers/isp_paste";
import { SCOPE_CHOICES } from "../connect/SetupScreen";

export interface EditorDraft {
  landing: IspLandingConfig;
  pasted: string;
  /** What the quick paste found, or that it found nothing. */
  message: { text: string; error: boolean } | null;
  /** A save was refused: the fields say what they lack. */
  checked?: boolean;
  /** The port as typed, kept when it is not a port so that the field does not empty itself. */
  portText?: string;
}

/** Why the editor's landing cannot be saved, field by field; empty when it can. */
export function editorProblems(landing: IspLandingConfig): { server?: string; port?: string } {
  return {
    ...(landing.server.trim() === "" ? { server: SERVER_MISSING } : {}),
    ...(landing.port === 0 ? { port: PORT_INVALID } : {}),
  };
}

interface Props {
  draft: EditorDraft;
  change: (next: EditorDraft) => void;
}

/** Each hand edit of the address or port asks the back end to detect the protocol again. */
export function IspEditor({ draft, change }: Props) {
  const landing = draft.landing;
  const problems = editorProblems(landing);
  const typedBadPort = (draft.portText ?? "").trim() !== "" && landing.port === 0;
  const serverProblem = draft.checked ? problems.server : undefined;
  const portProblem = draft.checked || typedBadPort ? problems.port : undefined;
  const edit = (fields: Partial<IspLandingConfig>) => change({ ...draft, landing: { ...landing, ...fields } });

  function recognise() {
    const parsed = parse_isp_paste(draft.pasted);
    if (!parsed) {
      change({ ...draft, message: { text: "未识别到格式，请粘贴 ISP 的 IP地址:端口:用户名:密码", error: true } });
      return;
    }
    change({
      landing: { ...landing, enabled: true, ...parsed },
      checked: draft.checked,
      portText: undefined,
      pasted: "",
      message: { text: `已提取：${parsed.server}:${parsed.port}（保存时将自动识别代理协议）`, error: false },
    });
  }

  return (
    <div className="mt-4 rounded-[16px] bg-input p-5" data-testid="isp-editor">
      <div className="text-[14px] font-semibold">静态住宅 ISP 配置</div>
      <div className="mt-0.5 text-[12px] text-secondary">通过本机 VPN 自动串联，保存时自动识别代理协议</div>

      <div className="mt-4">
        <div className="flex items-center gap-1.5 text-[12px] font-medium text-accent">
          <Sparkles size={14} />
          一行快速粘贴识别
        </div>
        <div className="mt-1.5 flex gap-2">
          <input
            className="field bg-white font-mono"
            placeholder="请粘贴ISP的IP地址:端口:用户名:密码"
            value={draft.pasted}
            onInput={(e) => change({ ...draft, pasted: e.currentTarget.value, message: null })}
            data-testid="editor-paste"
          />
          <button
            type="button"
            onClick={recognise}
            className="flex shrink-0 items-center gap-1.5 rounded-[10px] border border-black/10 bg-white px-3 text-[12.5px] font-medium hover:bg-hover"
          >
            <ClipboardPaste size={14} />
            识别
          </button>
        </div>
        {draft.message !== null && (
          <p
            className={`mt-1.5 text-[11.5px] ${draft.message.error ? "text-danger-ink" : "text-success-ink"}`}
            data-testid="editor-paste-message"
            data-error={draft.message.error}
          >
            {draft.message.text}
          </p>
        )}
      </div>

      <div className="mt-4 grid grid-cols-2 gap-3">
        <FormRow label="静态 ISP 地址 / 主机">
          <input
            className="field bg-white font-mono"
            placeholder="IP 地址或主机名"
            value={landing.server}
            onInput={(e) => edit({ server: e.currentTarget.value, enabled: true, explicit_protocol: false })}
            data-testid="editor-server"
          />
          <FieldProblem text={serverProblem} testId="editor-server-problem" />
        </FormRow>
        <FormRow label="端口">
          <input
            type="number"
            className="field bg-white font-mono"
            placeholder="端口号"
            value={draft.portText ?? (landing.port === 0 ? "" : String(landing.port))}
            onInput={(e) => {
              const text = e.currentTarget.value;
              change({
                ...draft,
                portText: text,
                landing: { ...landing, port: portFrom(text), enabled: true, explicit_protocol: false },
              });
            }}
            data-testid="editor-port"
          />
          <FieldProblem text={portProblem} testId="editor-port-problem" />
        </FormRow>
        <FormRow label="用户名（免密可留空）">
          <input
            className="field bg-white font-mono"
            value={landing.username ?? ""}
            onInput={(e) => edit({ username: trimmedOrNull(e.currentTarget.value), enabled: true })}
          />
        </FormRow>
        <FormRow label="密码">
          <input
            type="password"
            className="field bg-white font-mono"
            value={landing.password ?? ""}
            onInput={(e) => edit({ password: trimmedOrNull(e.currentTarget.value), enabled: true })}
          />
        </FormRow>
      </div>

      <div className="mt-4 flex flex-wrap items-center justify-between gap-3">
        <span className="text-[12.5px] font-medium">分流范围</span>
        <Segmented choices={SCOPE_CHOICES} value={landing.scope} onChoose={(scope) => edit({ scope })} />
      </div>
    </div>
  );
}

/** The typed port, or 0 when it is not a port number the record can hold. */
function portFrom(text: string): number {
  const port = Number(text);
  return Number.isInteger(port) && port > 0 && port <= 65535 ? port : 0;
}

function trimmedOrNull(text: string): string | null {
  return text.trim() === "" ? null : text.trim();
}
