import { UNHEARD_SHORT_TEXT, UNHEARD_TEXT, unheardCountText, useRoomParticipants } from "./roomParticipants";

/**
 * A tile's mark for a participant the room cannot hear all of: one short line that never shrinks or wraps, so
 * neither the narrowest tile cuts it nor does it make a row taller; the whole text is its title (hover) and its
 * accessible name (a screen reader).
 */
export function UnheardMark() {
  return (
    <span
      role="img"
      aria-label={UNHEARD_TEXT}
      title={UNHEARD_TEXT}
      className="shrink-0 whitespace-nowrap text-xs text-amber-300"
    >
      {UNHEARD_SHORT_TEXT}
    </span>
  );
}

/**
 * The room's line near its top while some participants are not heard: in a crowded room their tiles are the last
 * ones, far below. A polite live region, there from the start, so a screen reader hears the count change.
 */
export function UnheardNotice() {
  const participants = useRoomParticipants();
  const count = participants.reduce((n, p) => (p.unheard ? n + 1 : n), 0);
  return (
    <div role="status" aria-live="polite" className="text-xs text-amber-300">
      {count > 0 && <p className="mb-2">{unheardCountText(count)}</p>}
    </div>
  );
}
