import { CircleCheck, CircleExclamationPoint, CircleX } from "lucide-preact";

/** A verdict of the check-up: "pass", "warn", and anything else as an alarm. */
export function StatusBadge({ status }: { status: string }) {
  const [look, word, Icon] =
    status === "pass"
      ? ["bg-success/12 text-success-deep", "正常", CircleCheck]
      : status === "warn"
        ? ["bg-warning/12 text-warning-ink", "注意", CircleExclamationPoint]
        : ["bg-danger/12 text-danger-ink", "告警", CircleX];
  return (
    <span
      className={`inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[11.5px] font-medium ${look}`}
      data-testid="status-badge"
    >
      <Icon size={12} />
      {word}
    </span>
  );
}
