import type { ComponentChildren } from "preact";
import { ExternalLink, Radar, RefreshCw } from "lucide-preact";
import type { HealthReport } from "../../api/records";
import { StatusBadge } from "../../components/StatusBadge";
import { Spinner } from "../../components/ui";
import { AI_SERVICE_HOST, IP_CHECK_HOST, IP_CHECK_URL } from "../../constants";
import { pageClient, usePage } from "../../page";
import { shownLanding } from "../derived";

// Opening the outside address in the browser reports nothing: the browser opens or it does not.
const quietly = (call: () => Promise<unknown>) => () => void call().catch(() => undefined);

export function CheckTab() {
  return (
    <div className="flex flex-col gap-5" data-testid="check-view">
      <div>
        <h1 className="text-[24px] font-semibold">标准体检</h1>
        <p className="mt-1 text-[13px] text-secondary">起飞前确认出口纯净度、地区归属、WebRTC 与 DNS 零泄漏</p>
      </div>
      <IpCheckCard />
      <SelfCheckCard />
    </div>
  );
}

function IpCheckCard() {
  const showIpCheckWindow = usePage((s) => s.showIpCheckWindow);
  return (
    <div className="card rounded-[20px] p-6" data-testid="ip-check-card">
      <div className="text-[11.5px] font-medium text-accent">权威环境复核 · 内置原生视窗</div>
      <h2 className="mt-1 text-[18px] font-semibold">{IP_CHECK_HOST}/claude 标准检测</h2>
      <p className="mt-1 text-[12.5px] text-secondary">
        通过内置原生 WebView 核验 IP 信任分、住宅/机房识别、Cloudflare 出口、WebRTC 与 DNS 泄漏。
      </p>
      <div className="mt-4 flex flex-wrap gap-2">
        <button
          type="button"
          onClick={() => void showIpCheckWindow(false)}
          data-testid="open-ip-check"
          className="flex items-center gap-1.5 rounded-full bg-accent px-4 py-2 text-[12.5px] font-medium text-white hover:bg-accent-hover"
        >
          <Radar size={14} />
          打开检测视窗
        </button>
        <button
          type="button"
          onClick={() => void showIpCheckWindow(true)}
          className="flex items-center gap-1.5 rounded-full border border-black/10 bg-white px-4 py-2 text-[12.5px] font-medium hover:bg-hover"
        >
          <RefreshCw size={14} />
          刷新
        </button>
        <button
          type="button"
          onClick={quietly(() => pageClient.openExternalUrl(IP_CHECK_URL))}
          className="flex items-center gap-1.5 rounded-full border border-black/10 bg-white px-4 py-2 text-[12.5px] font-medium hover:bg-hover"
        >
          <ExternalLink size={14} />
          浏览器打开
        </button>
      </div>
    </div>
  );
}

function SelfCheckCard() {
  const report = usePage((s) => s.healthReport);
  const checking = usePage((s) => s.checkingHealth);
  const runHealthCheck = usePage((s) => s.runHealthCheck);
  return (
    <div className="card rounded-[20px] p-6" data-testid="self-check-card">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h2 className="text-[16px] font-semibold">本地原生快速自检</h2>
          <p className="mt-1 text-[12.5px] text-secondary">
            {`核验出口锁定、防漂移回落、${AI_SERVICE_HOST} Trace 地区与 IPv6 阻断`}
          </p>
        </div>
        <button
          type="button"
          disabled={checking}
          aria-busy={checking}
          onClick={() => void runHealthCheck()}
          data-testid="run-health-check"
          className="flex items-center gap-1.5 rounded-full bg-accent px-4 py-2 text-[12.5px] font-medium text-white hover:bg-accent-hover disabled:opacity-50"
        >
          {checking ? <Spinner size={14} /> : <RefreshCw size={14} />}
          {checking ? "检测中..." : "立即自检"}
        </button>
      </div>
      {report ? <Report report={report} /> : <NoReport />}
    </div>
  );
}

function Report({ report }: { report: HealthReport }) {
  return (
    <div className="mt-5" data-testid="health-report">
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-4">
        <Tile caption="综合结果">
          <StatusBadge status={report.overall} />
        </Tile>
        <Tile caption="实测出口 IP">
          <span className="font-mono text-[14px] font-semibold">{report.detected_ipv4 ?? "不可达"}</span>
        </Tile>
        <Tile caption="Claude 地区 / 节点">
          <span className="font-mono text-[14px] font-semibold text-accent" data-testid="trace-tile">
            {`${report.cloudflare_loc ?? "-"} / ${report.cloudflare_colo ?? "-"}`}
          </span>
        </Tile>
        <Tile caption={report.isp_chained ? "预期静态 ISP" : "预期服务器"}>
          <span className="font-mono text-[14px] font-semibold">{report.expected_server_ip ?? "未绑定"}</span>
        </Tile>
      </div>
      <ul className="mt-4 divide-y divide-black/6 overflow-hidden rounded-[14px] border border-black/8 bg-white">
        {report.probes.map((probe, index) => (
          <li key={index} className="flex items-center gap-3 px-4 py-3" data-testid="probe-row">
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-2">
                <span className="text-[13.5px] font-medium">{probe.name}</span>
                <StatusBadge status={probe.status} />
              </div>
              <div className="mt-0.5 text-[12px] text-secondary">{probe.detail}</div>
            </div>
            {probe.latency_ms !== null && (
              <span className="shrink-0 font-mono text-[11.5px] text-muted" data-testid="probe-latency">
                {`${probe.latency_ms} ms`}
              </span>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}

function Tile({ caption, children }: { caption: string; children: ComponentChildren }) {
  return (
    <div className="rounded-[14px] bg-surface p-3.5">
      <div className="text-[11.5px] text-muted">{caption}</div>
      <div className="mt-1.5 truncate">{children}</div>
    </div>
  );
}

function NoReport() {
  const profile = usePage((s) => s.profile);
  const landing = shownLanding(profile);
  return (
    <div className="py-10 text-center">
      <p className="text-[13px] text-muted">点击右上角「立即自检」，2 秒内完成全套只读防泄漏校验。</p>
      {landing && (
        <p className="mt-2 font-mono text-[12px] text-faint">{`比对基准：静态 ISP ${landing.server}`}</p>
      )}
    </div>
  );
}
