import { Eye, EyeOff } from "lucide-preact";
import { parse_isp_paste } from "../../helpers/isp_paste";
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
        <button type="button" onClick={switchMode} className="text-[12px] text-[#007AFF] hover:underline">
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
          className="mt-2.5 flex flex-wrap items-center justify-between gap-2 rounded-[10px] bg-[#34C759]/10 px-3 py-2 text-[12px] text-[#1D6F34]"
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
        <p className="mt-2.5 text-[12px] text-[#D70015]">格式暂未识别，请按「IP地址:端口:用户名:密码」完整粘贴</p>
      ) : (
        <p className="mt-2.5 text-[12px] text-[#86868B]">
          支持直接复制代理商提供的连接字符串，程序将自动探测并匹配 HTTP / SOCKS5 协议
        </p>
      )}
    </div>
  );
}

function Fields({ draft, change }: { draft: SetupDraft; change: (c: Partial<SetupDraft>) => void }) {
  return (
    <div className="grid grid-cols-2 gap-3">
      <label className="text-[11.5px] text-[#6E6E73]">
        ISP IP / 主机
        <input
          className="field mt-1 font-mono"
          placeholder="IP 地址或主机名"
          value={draft.server}
          onInput={(e) => change({ server: e.currentTarget.value })}
        />
      </label>
      <label className="text-[11.5px] text-[#6E6E73]">
        端口
        <input
          type="number"
          className="field mt-1 font-mono"
          placeholder="端口号"
          value={draft.port}
          onInput={(e) => change({ port: e.currentTarget.value })}
        />
      </label>
      <label className="text-[11.5px] text-[#6E6E73]">
        用户名
        <input
          className="field mt-1 font-mono"
          placeholder="代理用户名"
          value={draft.username}
          onInput={(e) => change({ username: e.currentTarget.value })}
        />
      </label>
      <label className="text-[11.5px] text-[#6E6E73]">
        密码
        <span className="relative mt-1 block">
          <input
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
            className="absolute inset-y-0 right-2 flex items-center text-[#86868B] hover:text-[#1D1D1F]"
          >
            {draft.showPassword ? <EyeOff size={15} /> : <Eye size={15} />}
          </button>
        </span>
      </label>
    </div>
  );
}
