import { useEffect, useRef } from "preact/hooks";
import { usePage } from "../page";
import type { TabId } from "../store/page_store";
import { Sidebar } from "./Sidebar";
import { BannerToast } from "./BannerToast";
import { LeftBehindNotice } from "./LeftBehindNotice";
import { useTrayFailure } from "./use_tray_failure";
import { StartupError } from "./StartupError";
import { ConnectTab } from "../views/connect/ConnectTab";
import { ShieldTab } from "../views/shield/ShieldTab";
import { CheckTab } from "../views/check/CheckTab";
import { RulesTab } from "../views/templates/RulesTab";

// Only the active tab's view exists, so its local state starts afresh each time it is shown.
const VIEWS: Record<TabId, () => preact.JSX.Element> = {
  connect: ConnectTab,
  shield: ShieldTab,
  check: CheckTab,
  templates: RulesTab,
};

export function App() {
  const activeTab = usePage((s) => s.activeTab);
  const startupError = usePage((s) => s.startupError);
  useTrayFailure();
  // A newly shown tab starts at its top, not where the previous one was scrolled to.
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => content.current?.scrollTo({ top: 0 }), [activeTab]);
  const View = VIEWS[activeTab];
  return (
    <div className="flex h-full overflow-hidden">
      <Sidebar />
      <main className="relative min-w-0 flex-1">
        <BannerToast />
        <div ref={content} className="h-full overflow-y-auto px-8 py-7" data-testid="content">
          <div className="mx-auto max-w-[920px]" data-testid={`tab-${activeTab}`}>
            {startupError === null && <LeftBehindNotice />}
            {startupError === null ? <View key={activeTab} /> : <StartupError text={startupError} />}
          </div>
        </div>
      </main>
    </div>
  );
}
