import { useEffect, useRef } from "preact/hooks";
import { usePage } from "../page";
import type { TabId } from "../store/page_store";
import { Sidebar } from "./Sidebar";
import { BannerToast } from "./BannerToast";
import { LeftBehindNotice } from "./LeftBehindNotice";
import { StartupError, StartupLoading } from "./StartupError";
import { useTrayFailure } from "./use_tray_failure";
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
  // Until the first reads answer, the page cannot tell a first start from a saved profile.
  const unread = usePage((s) => s.safety === null);
  useTrayFailure();
  // A newly shown tab starts at its top, not where the previous one was scrolled to.
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => content.current?.scrollTo({ top: 0 }), [activeTab]);
  const View = VIEWS[activeTab];
  return (
    <div className="flex h-full overflow-hidden">
      <Sidebar />
      <main className="flex min-w-0 flex-1 flex-col">
        <BannerToast />
        <div ref={content} className="min-h-0 flex-1 overflow-y-auto px-8 py-7" data-testid="content">
          <div className="mx-auto max-w-[920px]" data-testid={`tab-${activeTab}`}>
            {startupError === null && !unread && <LeftBehindNotice />}
            {startupError !== null ? (
              <StartupError text={startupError} />
            ) : unread ? (
              <StartupLoading />
            ) : (
              <View key={activeTab} />
            )}
          </div>
        </div>
      </main>
    </div>
  );
}
