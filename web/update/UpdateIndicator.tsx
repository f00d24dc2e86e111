import { useEffect, useRef } from "react";
import type { UpdatePhase } from "./types";

export interface UpdateIndicatorProps {
  phase: UpdatePhase;
  /** Download percentage, 0 to 100. */
  progress: number;
  version: string | null;
  onClick?: () => void;
}

const SIZE = 26;
const STROKE = 2.5;
const CENTRE = SIZE / 2;
const RADIUS = (SIZE - STROKE) / 2;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RADIUS;

const CLICKABLE: ReadonlySet<UpdatePhase> = new Set(["idle", "ready", "error"]);

export function indicatorLabel(phase: UpdatePhase, progress: number, version: string | null): string {
  switch (phase) {
    case "idle":
      return "Проверить обновления";
    case "checking":
      return "Проверка обновлений";
    case "downloading":
      return `Загрузка обновления ${progress}%`;
    case "ready":
      return `Обновление ${version ?? ""} готово к установке`;
    case "installing":
      return "Установка обновления";
    case "error":
      return "Ошибка обновления";
  }
}

/** The title bar's update ring: the flow's phase, the download's progress, and a click where there is something to do. */
export function UpdateIndicator({ phase, progress, version, onClick }: UpdateIndicatorProps) {
  const label = indicatorLabel(phase, progress, version);
  const clickable = CLICKABLE.has(phase);
  const shown = phase === "ready" ? 100 : progress;
  const showsArc = phase === "downloading" || phase === "ready";
  const circle = { cx: CENTRE, cy: CENTRE, r: RADIUS, fill: "none", strokeWidth: STROKE };

  // A press on a title-bar control must never start a window drag, in any phase. React calls no mouse
  // handler of a disabled button, so the press is stopped by a listener of the element itself.
  const buttonRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const button = buttonRef.current;
    if (!button) return;
    const stop = (event: Event) => event.stopPropagation();
    button.addEventListener("mousedown", stop);
    return () => button.removeEventListener("mousedown", stop);
  }, []);

  return (
    <button
      ref={buttonRef}
      type="button"
      className={`update-indicator update-indicator--${phase}`}
      title={label}
      aria-label={label}
      disabled={!clickable}
      onClick={clickable ? () => onClick?.() : undefined}
    >
      <svg
        className="update-indicator-svg"
        width={SIZE}
        height={SIZE}
        viewBox={`0 0 ${SIZE} ${SIZE}`}
        aria-hidden="true"
      >
        <circle className="update-indicator-track" {...circle} />
        {showsArc && (
          <circle
            className="update-indicator-progress"
            {...circle}
            strokeDasharray={RING_CIRCUMFERENCE}
            strokeDashoffset={RING_CIRCUMFERENCE - (shown / 100) * RING_CIRCUMFERENCE}
            transform={`rotate(-90 ${CENTRE} ${CENTRE})`}
          />
        )}
        {phase === "checking" && <circle className="update-indicator-pulse-ring" {...circle} />}
        <circle className="update-indicator-core" cx={CENTRE} cy={CENTRE} r={phase === "idle" ? 3.5 : 4} />
      </svg>
      {phase === "downloading" && (
        <span className="update-indicator-percent" aria-hidden="true">
          {shown}
        </span>
      )}
    </button>
  );
}
