import { createContext, useContext } from "react";

/** One participant as the room's list shows it. */
export interface ParticipantTile {
  identity: string;
  name?: string;
  isSpeaking: boolean;
  /** The room cannot receive this participant's audio (it hears as many at once as it can). */
  unheard?: boolean;
}

/** What a tile says of a participant the room cannot hear. */
export const UNHEARD_TEXT = "not heard: too many voices at once";

/**
 * The participants of the surrounding room container, whichever carries the media: the host's room in the
 * window, the media library's in a browser. Outside a room there is nobody.
 */
export const RoomParticipantsContext = createContext<readonly ParticipantTile[]>([]);

export const useRoomParticipants = () => useContext(RoomParticipantsContext);
