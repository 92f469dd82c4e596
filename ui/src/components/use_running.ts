import { useRef, useState } from "preact/hooks";

/**
 * Runs a button's call at most once at a time: a second click while it runs does nothing, even
 * one that arrives before the disabled button is drawn. `running` lasts until the call settles.
 */
export function useRunning(call: () => Promise<unknown>): [boolean, () => void] {
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);
  function run(): void {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    void call().finally(() => {
      runningRef.current = false;
      setRunning(false);
    });
  }
  return [running, run];
}
