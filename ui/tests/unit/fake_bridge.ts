// A scripted stand-in for the desktop shell's bridge: it records every call and answers from a
// table; a command without an answer is rejected the way the shell rejects an unknown one.
import type { QuillonBridge } from "../../src/api/bridge";

type AnswerOf = (args: Record<string, unknown>) => unknown;

/** A value, a Rejection, or a function of the call's arguments giving either (or a promise of one). */
export type Answer = unknown;

export class Rejection {
  constructor(readonly text: string) {}
}

export interface FakeBridge extends QuillonBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  answers: Record<string, Answer>;
  opened: string[];
  commands(): string[];
}

export function fakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  const bridge: FakeBridge = {
    calls: [],
    answers,
    opened: [],
    commands: () => bridge.calls.map((c) => c.command),
    invoke: async (command, args) => {
      const named = args as Record<string, unknown>;
      bridge.calls.push({ command, args: named });
      if (!(command in bridge.answers)) throw `unknown command ${command}`;
      const answer = bridge.answers[command];
      const value: unknown = await (typeof answer === "function" ? (answer as AnswerOf)(named) : answer);
      if (value instanceof Rejection) throw value.text;
      return structuredClone(value);
    },
    openExternal: (url) => {
      bridge.opened.push(url);
      return Promise.resolve();
    },
  };
  return bridge;
}

/** A promise that the test settles when it chooses. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
