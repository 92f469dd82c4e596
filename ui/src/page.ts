// The page's one client and one store, shared by every view.
import { useStore } from "zustand";
import { findBridge } from "./api/bridge";
import { createClient } from "./api/client";
import { createPageStore, type PageState } from "./store/page_store";

export const pageClient = createClient(findBridge());
export const pageStore = createPageStore(pageClient);

export function usePage<T>(select: (state: PageState) => T): T {
  return useStore(pageStore, select);
}
