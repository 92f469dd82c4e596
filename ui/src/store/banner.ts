// The toast's message, and how a finished call's result is told apart from a success.

export type BannerKind = "success" | "warning" | "error" | "info";

export interface Banner {
  kind: BannerKind;
  text: string;
}

export const error = (text: string): Banner => ({ kind: "error", text });
export const info = (text: string): Banner => ({ kind: "info", text });

/** The text with each problem that it does not already tell. */
export function withProblems(text: string, problems: readonly string[]): string {
  return problems.reduce((told, problem) => {
    if (told.includes(problem)) return told;
    return told === "" ? problem : `${told} · ${problem}`;
  }, text);
}

/**
 * A finished call's result: a success, or a warning when the record it answered lists problems
 * (the parts that did not work), which the text then tells.
 */
export function outcome(text: string, problems: readonly string[] = []): Banner {
  return { kind: problems.length > 0 ? "warning" : "success", text: withProblems(text, problems) };
}

/** A result the page words itself, which names nothing that could have failed. */
export const success = (text: string): Banner => ({ kind: "success", text });
