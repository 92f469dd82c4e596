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
