import { useRoomParticipants } from "./roomParticipants";

/**
 * Everyone in the room of the surrounding room container, the user first, each with a mark that lights while
 * they speak. Before the connection stands the user's own participant has no name or identity yet, so its
 * tile shows the mark alone.
 */
export function VoiceParticipantList() {
  const participants = useRoomParticipants();
  return (
    <div className="grid grid-cols-2 gap-3 sm:grid-cols-3">
      {participants.map((participant) => (
        <div key={participant.identity} className="tarvo-panel px-4 py-3 text-sm text-white">
          <span className="mr-2">{participant.isSpeaking ? "🟢" : "⚪"}</span>
          {participant.name ? participant.name : participant.identity}
        </div>
      ))}
    </div>
  );
}
