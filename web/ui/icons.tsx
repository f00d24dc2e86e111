import type { ReactNode } from "react";

interface IconProps {
  className?: string;
}

const lineIcon = { width: "16", height: "16", viewBox: "0 0 24 24", fill: "none", "aria-hidden": true } as const;

// The outline icons share one look: a 16px box drawn with 1.5px strokes in the text colour.
function LineIcon({ className, children }: IconProps & { children: ReactNode }) {
  return (
    <svg {...lineIcon} className={className}>
      {children}
    </svg>
  );
}

// Open strokes get round ends; closed outlines get round corners.
function Stroke({ d, round }: { d: string; round: "ends" | "corners" }) {
  return round === "ends" ? (
    <path d={d} stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
  ) : (
    <path d={d} stroke="currentColor" strokeWidth="1.5" strokeLinejoin="round" />
  );
}

export function ChatIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <Stroke d="M8 10h8M8 14h5" round="ends" />
      <Stroke
        d="M12 3c-4.4 0-8 3.1-8 7 0 1.5.5 2.9 1.4 4.1L4 21l5.2-1.4C10.2 19.9 11.1 20 12 20c4.4 0 8-3.1 8-7s-3.6-7-8-7Z"
        round="corners"
      />
    </LineIcon>
  );
}

export function BellIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <Stroke
        d="M12 3a5 5 0 0 0-5 5v2.2c0 .9-.3 1.7-.8 2.4L5 15h14l-1.2-2.4c-.5-.7-.8-1.5-.8-2.4V8a5 5 0 0 0-5-5Z"
        round="corners"
      />
      <Stroke d="M10 17a2 2 0 0 0 4 0" round="ends" />
    </LineIcon>
  );
}

export function HomeIcon({ className }: IconProps) {
  return (
    <LineIcon className={className}>
      <Stroke d="M4 10.5 12 4l8 6.5V20a1 1 0 0 1-1 1h-5v-6H10v6H5a1 1 0 0 1-1-1v-9.5Z" round="corners" />
    </LineIcon>
  );
}

export function CaretIcon({ className }: IconProps) {
  return (
    <svg width="10" height="6" viewBox="0 0 10 6" fill="currentColor" aria-hidden="true" className={className}>
      <path d="M0 0h10L5 6 0 0z" />
    </svg>
  );
}

// One stroked path with round ends and corners, at the given size.
function RoundPathIcon({
  size,
  box,
  width,
  d,
  className,
}: { size: number; box: number; width: string; d: string } & IconProps) {
  return (
    <svg width={size} height={size} viewBox={`0 0 ${box} ${box}`} fill="none" aria-hidden="true" className={className}>
      <path d={d} stroke="currentColor" strokeWidth={width} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function StatusCheckIcon() {
  return (
    <RoundPathIcon size={16} box={16} width="1.75" d="M3.5 8.5 6.5 11.5 12.5 4.5" className="account-status-check" />
  );
}

export function ExitIcon() {
  return (
    <RoundPathIcon size={18} box={24} width="1.5" d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4M16 17l5-5-5-5M21 12H9" />
  );
}

export function DotsIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" fill="currentColor" aria-hidden="true">
      <circle cx="8" cy="3" r="1.25" />
      <circle cx="8" cy="8" r="1.25" />
      <circle cx="8" cy="13" r="1.25" />
    </svg>
  );
}
