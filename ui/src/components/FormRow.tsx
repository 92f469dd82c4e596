import type { ComponentChildren } from "preact";

/** One value of a form: its caption, and under it the field (or the field with its own buttons). */
export function FormRow({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <label className="text-[11.5px] text-secondary">
      {label}
      <span className="relative mt-1 block">{children}</span>
    </label>
  );
}

/** What is wrong with a field, shown under it in the error colour; nothing when it is fine. */
export function FieldProblem({ text, testId }: { text: string | undefined; testId?: string }) {
  if (!text) return null;
  return (
    <span role="alert" className="mt-1 block text-[11.5px] text-danger-ink" data-testid={testId}>
      {text}
    </span>
  );
}
