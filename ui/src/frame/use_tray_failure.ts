import { useEffect } from "preact/hooks";
import { pageClient, pageStore } from "../page";
import { error } from "../store/banner";

/**
 * A switch of the shield from the tray that failed opens the window: the page then shows why, on
 * the shield tab, with the shield's status read anew. Asked when the page is built and each time
 * it is shown again.
 */
export function useTrayFailure(): void {
  useEffect(() => {
    const ask = () => {
      if (document.visibilityState !== "visible") return;
      pageClient.takeTrayFailure().then(
        async (text) => {
          if (!text) return;
          const shield = await pageClient.getShieldStatus().catch(() => pageStore.getState().shield);
          pageStore.setState({ activeTab: "shield", shield, banner: error(text) });
        },
        () => undefined,
      );
    };
    ask();
    document.addEventListener("visibilitychange", ask);
    window.addEventListener("focus", ask);
    return () => {
      document.removeEventListener("visibilitychange", ask);
      window.removeEventListener("focus", ask);
    };
  }, []);
}
