import { useRef } from "react";
import type { CSSProperties } from "react";
import { DRAW_ALL_LIMIT, useDrawnRows } from "./drawnRows";
import { UNHEARD_TEXT, useRoomParticipants } from "./roomParticipants";
import type { ParticipantTile } from "./roomParticipants";
import { UnheardMark } from "./UnheardMark";

/**
 * Everyone in the room of the surrounding room container, the user first, each with a mark that lights while
 * they speak. Before the connection stands the user's own participant has no name or identity yet, so its
 * tile shows the mark alone. A crowded room draws only the rows in view, each tile on one line. A participant the
 * room cannot hear all of is marked so at the tile's end, where a long name gives way to the mark, never the reverse.
 * A name cut for room is still whole in the tile's title (hover) and its accessible name, which also says the mark.
 */
export function VoiceParticipantList() {
  const participants = useRoomParticipants();
  const grid = useRef<HTMLDivElement>(null);
  const windowed = participants.length > DRAW_ALL_LIMIT;
  const { first, end, columns, pitch } = useDrawnRows(grid, participants.length, windowed);

  let shown: readonly ParticipantTile[] = participants;
  let room: CSSProperties | undefined;
  if (windowed) {
    const rowCount = Math.ceil(participants.length / columns);
    const from = Math.min(first, rowCount);
    const to = Math.min(Math.max(end, from), rowCount);
    shown = participants.slice(from * columns, to * columns);
    // The rows not drawn keep their space, so the scroll bar and the drawn rows stand where all rows would.
    room = { paddingTop: from * pitch, paddingBottom: (rowCount - to) * pitch, overflowAnchor: "none" };
  }

  return (
    <div ref={grid} role="list" className="grid grid-cols-2 gap-3 sm:grid-cols-3" style={room}>
      {shown.map((participant) => {
        const label = participant.name ? participant.name : participant.identity;
        // Whether the name is cut depends on the layout; a title that repeats a whole name costs nothing, so every
        // named tile has one. Before the connection the user's own tile has no name to give.
        const spoken = participant.unheard ? `${label}, ${UNHEARD_TEXT}` : label;
        return (
          <div
            key={participant.identity}
            role="listitem"
            title={label || undefined}
            aria-label={spoken || undefined}
            className="tarvo-panel flex items-center gap-2 px-4 py-3 text-sm text-white"
          >
            <span className="shrink-0">{participant.isSpeaking ? "🟢" : "⚪"}</span>
            <span className={`min-w-0 flex-1 ${windowed ? "truncate" : "break-words"}`}>{label}</span>
            {participant.unheard && <UnheardMark />}
          </div>
        );
      })}
    </div>
  );
}
