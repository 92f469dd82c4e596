import { CircleCheck, CircleExclamationPoint, CircleX } from "lucide-preact";

/** A verdict of the check-up: "pass", "warn", and anything else as an alarm. */
export function StatusBadge({ status }: { status: string }) {
  const [look, word, Icon] =
    status === "pass"
      ? ["bg-[#34C759]/12 text-[#1D6F34]", "正常", CircleCheck]
      : status === "warn"
        ? ["bg-[#FF9500]/12 text-[#B25000]", "注意", CircleExclamationPoint]
        : ["bg-[#FF3B30]/12 text-[#D70015]", "告警", CircleX];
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
