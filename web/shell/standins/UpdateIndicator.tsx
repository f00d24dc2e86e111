import { stopMouseDown } from "../common/stopMouseDown";
import type { UpdatePhase } from "./updateTypes";

export interface UpdateIndicatorProps {
  phase: UpdatePhase;
  progress: number;
  version: string | null;
  onClick?: () => void;
}

function indicatorTitle(phase: UpdatePhase, progress: number, version: string | null): string {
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
    default:
      return "Ошибка обновления";
  }
}

const clickable: readonly UpdatePhase[] = ["idle", "ready", "error"];
const RADIUS = 9;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/** Stand-in for the update flow's ring button (26 x 26). */
export function UpdateIndicator({ phase, progress, version, onClick }: UpdateIndicatorProps) {
  const title = indicatorTitle(phase, progress, version);
  const enabled = clickable.includes(phase);
  const share = phase === "ready" ? 100 : phase === "downloading" ? progress : 0;
  return (
    <button
      type="button"
      className={`update-indicator update-indicator--${phase}`}
      style={{ width: 26, height: 26, flexShrink: 0, display: "flex", alignItems: "center", justifyContent: "center" }}
      title={title}
      aria-label={title}
      disabled={!enabled}
      onMouseDown={stopMouseDown}
      onClick={() => {
        if (enabled) onClick?.();
      }}
    >
      <svg width="20" height="20" viewBox="0 0 24 24" aria-hidden="true" style={{ color: "rgb(148 163 184)" }}>
        <circle cx="12" cy="12" r={RADIUS} fill="none" stroke="currentColor" strokeOpacity="0.3" strokeWidth="2" />
        {share > 0 && (
          <circle
            cx="12"
            cy="12"
            r={RADIUS}
            fill="none"
            stroke="#38bdf8"
            strokeWidth="2"
            strokeDasharray={`${(CIRCUMFERENCE * share) / 100} ${CIRCUMFERENCE}`}
            transform="rotate(-90 12 12)"
          />
        )}
        {phase === "downloading" && (
          <text x="12" y="12" textAnchor="middle" dominantBaseline="central" fontSize="8" fill="currentColor">
            {progress}
          </text>
        )}
      </svg>
    </button>
  );
}
