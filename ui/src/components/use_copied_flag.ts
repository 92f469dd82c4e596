import { useEffect, useRef, useState } from "preact/hooks";
import { writeClipboard } from "./clipboard";

/** Copies a text and raises a flag for `ms` milliseconds, for a "copied" label. */
export function useCopiedFlag(ms: number): [boolean, (text: string) => Promise<void>] {
  const [copied, setCopied] = useState(false);
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimer(timerRef.current), []);

  async function copy(text: string): Promise<void> {
    await writeClipboard(text);
    clearTimer(timerRef.current);
    setCopied(true);
    timerRef.current = setTimeout(() => setCopied(false), ms);
  }
  return [copied, copy];
}

function clearTimer(timer: ReturnType<typeof setTimeout> | null): void {
  if (timer !== null) clearTimeout(timer);
}
