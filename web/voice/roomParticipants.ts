import { createContext, useContext } from "react";

/** One participant as the room's list shows it. */
export interface ParticipantTile {
  identity: string;
  name?: string;
  isSpeaking: boolean;
  /** The room cannot receive this participant's audio (it hears as many at once as it can). */
  unheard?: boolean;
}

/** What a participant's mark says when the room cannot hear all of their audio. */
export const UNHEARD_TEXT = "not heard: too many voices at once";
/** The mark as a tile shows it: short enough for the narrowest tile; the whole text is its title and name. */
export const UNHEARD_SHORT_TEXT = "not heard";

/** The room's line above the tiles while some are not heard: how many. */
export const unheardCountText = (count: number) => `${count} ${UNHEARD_TEXT}`;

/**
 * The participants of the surrounding room container, whichever carries the media: the host's room in the
 * window, the media library's in a browser. Outside a room there is nobody.
 */
export const RoomParticipantsContext = createContext<readonly ParticipantTile[]>([]);

export const useRoomParticipants = () => useContext(RoomParticipantsContext);
