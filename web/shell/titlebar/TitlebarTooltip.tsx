import { useRef, useState } from "react";
import type { ReactNode } from "react";
import { createPortal } from "react-dom";

export interface TitlebarTooltipProps {
  label: string;
  hidden?: boolean;
  children: ReactNode;
}

interface Point {
  top: number;
  left: number;
}

/** A hint left of its control, drawn into the body so the bar's clipping and stacking never apply. */
export function TitlebarTooltip({ label, hidden = false, children }: TitlebarTooltipProps) {
  const wrapRef = useRef<HTMLSpanElement>(null);
  const [visible, setVisible] = useState(false);
  const [position, setPosition] = useState<Point | null>(null);

  // Hiding the control drops a shown hint; it comes back only with the next hover or focus.
  const [wasHidden, setWasHidden] = useState(hidden);
  if (wasHidden !== hidden) {
    setWasHidden(hidden);
    if (hidden) setVisible(false);
  }

  const show = () => {
    const wrap = wrapRef.current;
    if (hidden || !wrap) return;
    const box = wrap.getBoundingClientRect();
    setPosition({ top: box.top + box.height / 2, left: box.left - 8 });
    setVisible(true);
  };
  const hide = () => setVisible(false);

  return (
    <span
      ref={wrapRef}
      className="titlebar-tooltip-wrap"
      onMouseEnter={show}
      onMouseLeave={hide}
      onFocus={show}
      onBlur={hide}
    >
      {children}
      {visible &&
        position &&
        createPortal(
          <span
            className="titlebar-tooltip titlebar-tooltip--portal"
            role="tooltip"
            style={{ top: `${position.top}px`, left: `${position.left}px` }}
          >
            {label}
          </span>,
          document.body,
        )}
    </span>
  );
}
