import { Check, Copy, FileCodeCorner, Terminal } from "lucide-preact";
import type { RoutingMode } from "../../api/records";
import { Segmented, Spinner, Switch } from "../../components/ui";
import { useCopiedFlag } from "../../components/use_copied_flag";
import { COPIED_LABEL_MS, MIXED_PORT } from "../../constants";
import { usePage } from "../../page";
import { currentMode } from "../derived";

const MODE_CHOICES: { value: RoutingMode; label: string }[] = [
  { value: "rule", label: "规则模式" },
  { value: "global", label: "全局严格" },
];

const PROXY = `http://127.0.0.1:${MIXED_PORT}`;

/** The shell command that points a terminal's programs at the shield. */
export function terminalProxyCommand(os: string | undefined): string {
  return os === "windows"
    ? `$env:HTTP_PROXY='${PROXY}'; $env:HTTPS_PROXY='${PROXY}'`
    : `export HTTP_PROXY=${PROXY} HTTPS_PROXY=${PROXY}`;
}

export function RoutingCard() {
  const shield = usePage((s) => s.shield);
  const profile = usePage((s) => s.profile);
  const safety = usePage((s) => s.safety);
  const setRoutingMode = usePage((s) => s.setRoutingMode);
  const switching = usePage((s) => s.switchingMode);
  const setActiveTab = usePage((s) => s.setActiveTab);
  const setTerminalProxy = usePage((s) => s.setTerminalProxy);
  const terminalsFollow = profile?.terminal_proxy ?? true;
  const [copied, copy] = useCopiedFlag(COPIED_LABEL_MS);
  const mode = currentMode(shield, profile);

  return (
    <div className="card divide-y divide-black/6 rounded-[20px] px-6" data-testid="routing-card">
      <div className="flex flex-wrap items-center justify-between gap-3 py-4">
        <div className="min-w-0">
          <div className="text-[14px] font-semibold">流量分流模式</div>
          <div className="mt-0.5 text-[12px] text-secondary" data-testid="routing-description">
            {mode === "rule"
              ? "规则模式：国内与苹果直连，Claude 严锁静态 ISP，普通海外走本机 VPN（不耗 ISP 流量）"
              : "全局严格模式：除局域网外，全部外部连接强制走独享静态 ISP 出口"}
          </div>
        </div>
        <div className="flex items-center gap-2">
          {switching && <Spinner size={14} />}
          <Segmented
            choices={MODE_CHOICES}
            value={mode}
            onChoose={(m) => void setRoutingMode(m)}
            busy={switching}
            testId="routing-mode"
          />
        </div>
      </div>
      <div className="flex items-center justify-between gap-3 py-4" data-testid="terminal-proxy-row">
        <div className="min-w-0">
          <div className="text-[13px] font-medium">终端与 Claude Code 跟随护盾</div>
          <div className="mt-0.5 text-[12px] text-secondary" data-testid="terminal-proxy-description">
            {shield?.terminal_proxy === "failed"
              ? "未能为终端与 Claude Code 设置护盾代理，详情见上方状态提示"
              : "护盾开启时，新开的终端与 Claude Code 自动走 127.0.0.1:17890；已打开的终端仍保持原来的设置，需重新打开"}
          </div>
        </div>
        <Switch
          on={terminalsFollow}
          label="终端与 Claude Code 跟随护盾"
          onFlip={(on) => void setTerminalProxy(on)}
          testId="terminal-proxy-switch"
        />
      </div>
      <div className="flex flex-wrap items-center justify-between gap-3 py-4">
        <div className="flex items-center gap-2 text-[13px] font-medium">
          <Terminal size={15} className="text-secondary" />
          Claude Code 终端代理变量
        </div>
        <button
          type="button"
          onClick={() => void copy(terminalProxyCommand(safety?.os))}
          className="flex items-center gap-1.5 rounded-full border border-black/10 bg-white px-3.5 py-1.5 font-mono text-[12px] hover:bg-hover"
        >
          {copied ? <Check size={14} className="text-success" /> : <Copy size={14} />}
          {copied ? "已复制命令" : `复制 HTTPS_PROXY=127.0.0.1:${MIXED_PORT}`}
        </button>
      </div>
      <div className="flex flex-wrap items-center justify-between gap-3 py-4">
        <span className="text-[13px] font-medium">规则透明度审查</span>
        <button
          type="button"
          onClick={() => setActiveTab("templates")}
          className="flex items-center gap-1.5 text-[12.5px] font-medium text-accent hover:underline"
        >
          <FileCodeCorner size={14} />
          查看生成的 mihomo 分流规则
        </button>
      </div>
    </div>
  );
}
