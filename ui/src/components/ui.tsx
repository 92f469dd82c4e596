// Small building blocks shared by the views.
import type { ComponentChildren } from "preact";
import { ArrowRight, LoaderCircle } from "lucide-preact";

export function Spinner({ size = 15 }: { size?: number }) {
  return <LoaderCircle size={size} className="animate-spin" aria-hidden="true" />;
}

export type PillTone = "green" | "blue" | "orange" | "grey" | "red";

const PILL_TONES: Record<PillTone, string> = {
  green: "bg-success/15 text-success-deep",
  blue: "bg-accent/12 text-accent",
  orange: "bg-warning/15 text-warning-ink",
  grey: "bg-neutral/15 text-secondary",
  red: "bg-danger/12 text-danger-ink",
};

export function Pill({ tone, children }: { tone: PillTone; children: ComponentChildren }) {
  return (
    <span className={`inline-flex items-center gap-1 rounded-full px-2.5 py-0.5 text-[11.5px] font-medium ${PILL_TONES[tone]}`}>
      {children}
    </span>
  );
}

export interface SegmentChoice<T extends string> {
  value: T;
  label: string;
}

/** A two-choice control; the current choice is drawn raised and white. */
export function Segmented<T extends string>(props: {
  choices: SegmentChoice<T>[];
  value: T;
  onChoose: (value: T) => void;
  testId?: string;
  /** A change is running: the choices wait for it. */
  busy?: boolean;
}) {
  return (
    <div
      className="inline-flex rounded-[10px] bg-track/85 p-0.5"
      role="radiogroup"
      aria-busy={props.busy ?? false}
      data-testid={props.testId}
    >
      {props.choices.map((choice) => {
        const current = choice.value === props.value;
        return (
          <button
            type="button"
            role="radio"
            aria-checked={current}
            key={choice.value}
            disabled={props.busy}
            onClick={() => props.onChoose(choice.value)}
            className={`rounded-[8px] px-3.5 py-1.5 text-[12.5px] font-medium transition disabled:opacity-60 ${
              current ? "bg-white text-ink shadow-sm" : "text-secondary hover:text-ink"
            }`}
          >
            {choice.label}
          </button>
        );
      })}
    </div>
  );
}

export interface ChainLink {
  text: string;
  tone?: "plain" | "blue" | "green" | "orange";
}

const CHAIN_TONES = {
  plain: "bg-white text-ink",
  blue: "bg-accent/10 font-mono text-accent",
  green: "bg-success/15 font-mono text-success-deep",
  orange: "bg-warning/15 font-mono text-warning-ink",
};

/** The path of the traffic, as pills joined by right arrows. */
export function Chain({ links, children }: { links: ChainLink[]; children?: ComponentChildren }) {
  return (
    <div className="flex flex-wrap items-center gap-2 rounded-[14px] bg-surface px-4 py-3" data-testid="chain">
      {links.map((link, index) => (
        <span key={index} className="flex items-center gap-2">
          {index > 0 && <ArrowRight size={14} className="text-muted" aria-hidden="true" />}
          <span
            className={`max-w-[320px] truncate rounded-full px-3 py-1 text-[12px] shadow-[0_0_0_1px] shadow-black/4 ${
              CHAIN_TONES[link.tone ?? "plain"]
            }`}
            data-testid="chain-link"
          >
            {link.text}
          </span>
        </span>
      ))}
      {children && <span className="ml-auto">{children}</span>}
    </div>
  );
}

/** The centred card shown by a tab that has nothing to show yet. */
export function EmptyState(props: {
  icon: ComponentChildren;
  title: string;
  line: string;
  action: string;
  onAction: () => void;
}) {
  return (
    <div className="mx-auto max-w-[540px] pt-16">
      <div className="card flex flex-col items-center rounded-[20px] px-8 py-10 text-center">
        <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-[16px] bg-surface text-faint">
          {props.icon}
        </div>
        <h2 className="text-[18px] font-semibold">{props.title}</h2>
        <p className="mt-2 text-[13px] leading-relaxed text-secondary">{props.line}</p>
        <button
          type="button"
          onClick={props.onAction}
          className="mt-6 rounded-full bg-accent px-5 py-2 text-[13px] font-medium text-white hover:bg-accent-hover"
        >
          {props.action}
        </button>
      </div>
    </div>
  );
}

/** A small caption over a value. */
export function Fact({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div className="flex items-center justify-between gap-3 text-[12.5px]">
      <span className="shrink-0 whitespace-nowrap text-muted" data-fact-label>
        {label}
      </span>
      <span className="min-w-0 break-all text-right font-medium">{children}</span>
    </div>
  );
}

/** An on/off switch; `busy` keeps it from being flipped again while its change runs. */
export function Switch(props: {
  on: boolean;
  busy?: boolean;
  disabled?: boolean;
  label: string;
  onFlip: (on: boolean) => void;
  testId?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.on}
      aria-label={props.label}
      aria-busy={props.busy ?? false}
      disabled={(props.disabled ?? false) || (props.busy ?? false)}
      onClick={() => props.onFlip(!props.on)}
      data-testid={props.testId}
      className={`relative inline-flex h-[20px] w-[34px] shrink-0 items-center rounded-full transition disabled:opacity-45 ${
        props.on ? "bg-success" : "bg-track"
      }`}
    >
      <span
        className={`inline-block h-[16px] w-[16px] rounded-full bg-white shadow-sm transition ${props.on ? "translate-x-[16px]" : "translate-x-[2px]"}`}
      />
    </button>
  );
}
