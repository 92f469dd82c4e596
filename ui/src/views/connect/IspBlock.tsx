import { Eye, EyeOff } from "lucide-preact";
import { FieldProblem, FormRow } from "../../components/FormRow";
import { PORT_INVALID, parse_isp_paste, parse_port } from "../../helpers/isp_paste";
import { protocolText } from "../derived";
import { fieldsFromPaste, type SetupDraft } from "./setup_draft";

export function IspBlock({ draft, change }: { draft: SetupDraft; change: (c: Partial<SetupDraft>) => void }) {
  function switchMode() {
    change(draft.fieldMode ? { fieldMode: false } : { fieldMode: true, ...fieldsFromPaste(draft.pasted) });
  }
  return (
    <div className="card rounded-[18px] p-5" data-testid="isp-block">
      <div className="mb-3 flex items-center justify-between">
        <span className="text-[14px] font-semibold">静态住宅 ISP 信息</span>
        <button type="button" onClick={switchMode} className="text-[12px] text-accent hover:underline">
          {draft.fieldMode ? "切回一行快速粘贴" : "展开分项填写"}
        </button>
      </div>
      {draft.fieldMode ? <Fields draft={draft} change={change} /> : <OneLine draft={draft} change={change} />}
    </div>
  );
}

function OneLine({ draft, change }: { draft: SetupDraft; change: (c: Partial<SetupDraft>) => void }) {
  const parsed = parse_isp_paste(draft.pasted);
  return (
    <div>
      <input
        className="field font-mono"
        placeholder="请粘贴ISP的IP地址:端口:用户名:密码"
        value={draft.pasted}
        onInput={(e) => change({ pasted: e.currentTarget.value })}
        data-testid="isp-paste"
      />
      {parsed ? (
        <div
          className="mt-2.5 flex flex-wrap items-center justify-between gap-2 rounded-[10px] bg-success/10 px-3 py-2 text-[12px] text-success-deep"
          data-testid="paste-recognised"
        >
          <span className="font-mono">
            已识别：{parsed.server}:{parsed.port}
            {parsed.username !== null && " · 含账密"}
          </span>
          <span>
            {parsed.explicit_protocol ? `协议：${protocolText(parsed.protocol)}` : "启动时自动探测 HTTP / SOCKS5"}
          </span>
        </div>
      ) : draft.pasted.trim() !== "" ? (
        <p className="mt-2.5 text-[12px] text-danger-ink">格式暂未识别，请按「IP地址:端口:用户名:密码」完整粘贴</p>
      ) : (
        <p className="mt-2.5 text-[12px] text-muted">
          支持直接复制代理商提供的连接字符串，程序将自动探测并匹配 HTTP / SOCKS5 协议
        </p>
      )}
    </div>
  );
}

function Fields({ draft, change }: { draft: SetupDraft; change: (c: Partial<SetupDraft>) => void }) {
  return (
    <div className="grid grid-cols-2 gap-3">
      <FormRow label="ISP IP / 主机">
        <input
          className="field font-mono"
          placeholder="IP 地址或主机名"
          value={draft.server}
          onInput={(e) => change({ server: e.currentTarget.value })}
        />
      </FormRow>
      <FormRow label="端口">
        <input
          type="number"
          className="field font-mono"
          placeholder="端口号"
          value={draft.port}
          onInput={(e) => change({ port: e.currentTarget.value })}
          data-testid="fields-port"
        />
        <FieldProblem
          text={draft.port.trim() !== "" && parse_port(draft.port) === null ? PORT_INVALID : undefined}
          testId="fields-port-problem"
        />
      </FormRow>
      <FormRow label="用户名">
        <input
          className="field font-mono"
          placeholder="代理用户名"
          value={draft.username}
          onInput={(e) => change({ username: e.currentTarget.value })}
        />
      </FormRow>
      <FormRow label="密码">
        <input
          // Preact types an input for one `type` at a time; this field switches between two.
          // eslint-disable-next-line @typescript-eslint/no-unnecessary-type-assertion
          type={(draft.showPassword ? "text" : "password") as "password"}
          className="field pr-9 font-mono"
          placeholder="代理密码"
          value={draft.password}
          onInput={(e) => change({ password: e.currentTarget.value })}
        />
        <button
          type="button"
          onClick={() => change({ showPassword: !draft.showPassword })}
          data-testid="toggle-password"
          className="absolute inset-y-0 right-2 flex items-center text-muted hover:text-ink"
        >
          {draft.showPassword ? <EyeOff size={15} /> : <Eye size={15} />}
        </button>
      </FormRow>
    </div>
  );
}
