import type { ComponentChildren } from "preact";
import { Activity, Shield, Wifi } from "lucide-preact";
import type { ServerProfile } from "../../api/records";
import { Fact, Switch } from "../../components/ui";
import { CONTROLLER_PORT, MIXED_PORT } from "../../constants";
import { usePage } from "../../page";
import { protocolText, takeoverNotFollowed } from "../derived";
import { CoreFileFact } from "./CoreFileFact";

export function InfoCards({ profile }: { profile: ServerProfile }) {
  const shield = usePage((s) => s.shield);
  const portProbe = usePage((s) => s.portProbe);
  const probeCurrentServerPort = usePage((s) => s.probeCurrentServerPort);
  const autostart = usePage((s) => s.autostart);
  const switchingAutostart = usePage((s) => s.switchingAutostart);
  const setAutostart = usePage((s) => s.setAutostart);
  const vpn = profile.local_vpn;

  return (
    <div className="grid grid-cols-1 gap-4 sm:grid-cols-[repeat(auto-fit,minmax(232px,1fr))]" data-testid="info-cards">
      <InfoCard icon={<Wifi size={16} />} tint="bg-accent/12 text-accent" title="本机 VPN 前置中转">
        <Fact label="通道地址">
          <span className="font-mono">{vpn ? `${vpn.host}:${vpn.port}` : profile.server_ip}</span>
        </Fact>
        <Fact label="识别协议">{protocolText(vpn ? vpn.protocol : "auto")}</Fact>
        <button
          type="button"
          onClick={() => void probeCurrentServerPort()}
          className="mt-1 w-full rounded-[10px] border border-black/10 bg-white py-1.5 text-[12.5px] font-medium hover:bg-hover"
        >
          测试本机 VPN 端口
        </button>
        {portProbe &&
          (portProbe.reachable ? (
            <p className="text-[12px] text-success-ink" data-testid="port-probe">
              畅通（{portProbe.latency_ms ?? 0} ms）
            </p>
          ) : (
            <p className="text-[12px] text-warning-ink" data-testid="port-probe">
              {portProbe.error}
            </p>
          ))}
      </InfoCard>
      <InfoCard icon={<Activity size={16} />} tint="bg-success/15 text-success-ink" title="内置 mihomo 内核">
        <CoreFileFact />
        <Fact label="进程状态">{shield?.mihomo_running ? "运行中" : "待命"}</Fact>
        <Fact label="护盾端口">
          <span className="font-mono">
            {MIXED_PORT} / {CONTROLLER_PORT}
          </span>
        </Fact>
      </InfoCard>
      <InfoCard icon={<Shield size={16} />} tint="bg-proxy/12 text-proxy" title="系统代理与后台常驻">
        <Fact label="接管地址">
          <span className="font-mono">127.0.0.1:{MIXED_PORT}</span>
        </Fact>
        <Fact label="接管状态">
          {takeoverNotFollowed(shield) ? (
            <span className="text-warning-ink">已接管（浏览器可能不跟随）</span>
          ) : shield?.sysproxy_active ? (
            <span className="text-success-ink">已接管</span>
          ) : (
            <span className="text-muted">未开启</span>
          )}
        </Fact>
        <Fact label="关闭窗口行为">托盘后台运行</Fact>
        <Fact label="登录后自动启动">
          <Switch
            on={autostart?.enabled ?? false}
            busy={switchingAutostart}
            disabled={autostart === null}
            label="登录后自动启动 quillon"
            onFlip={(on) => void setAutostart(on)}
            testId="autostart-switch"
          />
        </Fact>
      </InfoCard>
    </div>
  );
}

function InfoCard(props: { icon: ComponentChildren; tint: string; title: string; children: ComponentChildren }) {
  return (
    <div className="card flex flex-col gap-2.5 rounded-[18px] p-5">
      <div className="mb-1 flex items-center gap-2">
        <span className={`flex h-8 w-8 items-center justify-center rounded-[10px] ${props.tint}`}>{props.icon}</span>
        <span className="text-[13.5px] font-semibold">{props.title}</span>
      </div>
      {props.children}
    </div>
  );
}
