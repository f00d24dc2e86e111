import { useRef } from "react";
import type { MouseEvent, ReactNode } from "react";

export interface HubDialogProps {
  open: boolean;
  title: string;
  /** Id of the title element, which labels the dialog. */
  titleId: string;
  /** Called by the close button, the cancel button and a click on the overlay. */
  onClose: () => void;
  /** While set, the footer buttons are disabled and the primary button reads `busyLabel`; closing still works. */
  busy?: boolean;
  /** Shown in the error line when not empty. */
  error?: string | null;
  /** The wide box (640 px in place of 480 px). */
  wide?: boolean;
  /** Classes added to the body after `hub-modal-body`. */
  bodyClassName?: string;
  primaryLabel: string;
  busyLabel: string;
  onPrimary: () => void;
  /** Disables the primary button for a reason of the dialog's own, beside `busy`. */
  primaryDisabled?: boolean;
  /** The dialog's own controls; the dialog disables them itself while busy. */
  children?: ReactNode;
}

/**
 * The frame every hub dialog stands in: a dimmed overlay, a box with a head, a body, an error line and a
 * footer. It renders nothing while closed, so its owner keeps it mounted and opens it by the flag. There is
 * deliberately no keyboard handling and no focus trap.
 */
export function HubDialog({
  open,
  title,
  titleId,
  onClose,
  busy = false,
  error,
  wide = false,
  bodyClassName,
  primaryLabel,
  busyLabel,
  onPrimary,
  primaryDisabled = false,
  children,
}: HubDialogProps) {
  // A press that starts inside the box and is released over the overlay (selecting text in a field, say)
  // makes a click on the overlay too; only a press and a release both on the overlay close the dialog.
  const pressedOnOverlay = useRef(false);

  if (!open) return null;

  const onOverlayMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    pressedOnOverlay.current = event.target === event.currentTarget;
  };
  const onOverlayClick = (event: MouseEvent<HTMLDivElement>) => {
    const closes = pressedOnOverlay.current && event.target === event.currentTarget;
    pressedOnOverlay.current = false;
    if (closes) onClose();
  };

  return (
    <div className="hub-modal-overlay" role="presentation" onMouseDown={onOverlayMouseDown} onClick={onOverlayClick}>
      <div
        className={wide ? "hub-modal hub-modal--wide" : "hub-modal"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="hub-modal-head">
          <h2 id={titleId} className="hub-modal-title">
            {title}
          </h2>
          <button type="button" className="hub-modal-close" aria-label="Закрыть" onClick={onClose}>
            ×
          </button>
        </header>
        <div className={bodyClassName ? `hub-modal-body ${bodyClassName}` : "hub-modal-body"}>{children}</div>
        {error ? (
          <p className="hub-modal-error" role="alert">
            {error}
          </p>
        ) : null}
        <footer className="hub-modal-foot">
          <button type="button" className="hub-modal-btn hub-modal-btn--ghost" disabled={busy} onClick={onClose}>
            Отмена
          </button>
          <button
            type="button"
            className="hub-modal-btn hub-modal-btn--primary"
            disabled={busy || primaryDisabled}
            onClick={onPrimary}
          >
            {busy ? busyLabel : primaryLabel}
          </button>
        </footer>
      </div>
    </div>
  );
}
