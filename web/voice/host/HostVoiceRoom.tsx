import { useEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import { lateAnswerGuard } from "../../hooks";
import { followHostRoom, hostVoice, INITIAL_HOST_ROOM, withHostReport } from "./hostVoice";
import type { HostRoomState } from "./hostVoice";
import { RoomParticipantsContext } from "../roomParticipants";
import { HostControlBar } from "./HostControlBar";

export interface HostVoiceRoomProps {
  serverUrl: string | undefined;
  token: string | undefined;
  children: ReactNode;
}

/**
 * The room container of the window: the host joins the room and carries the audio (the webview has
 * no real-time media), and this block shows what the host reports, with the same markup as the
 * media library's container in a browser. It joins once when shown and leaves when it goes; a failed
 * join reaches nobody, as in a browser.
 */
export function HostVoiceRoom({ serverUrl, token, children }: HostVoiceRoomProps) {
  const [room, setRoom] = useState<HostRoomState>(INITIAL_HOST_ROOM);

  useEffect(() => {
    const guard = lateAnswerGuard();
    let stop: (() => Promise<void>) | undefined;
    const update = (change: Partial<HostRoomState>) => {
      if (!guard.isLate()) setRoom((current) => withHostReport(current, change));
    };
    void followHostRoom(update)
      .then((unlisten) => {
        stop = unlisten;
        if (guard.isLate()) return unlisten();
        // Without both, no join is attempted.
        if (serverUrl && token) return hostVoice.join(serverUrl, token);
      })
      .catch(() => {
        // A join the host refuses ends like a failed connection: the room screen as it is.
      });
    return () => {
      guard.end();
      void stop?.().catch(() => undefined);
      void hostVoice.leave().catch(() => undefined);
    };
    // The address and token of a shown container never change (the view remounts it instead).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const tiles = useMemo(
    () =>
      room.participants.map((p) => ({
        identity: p.identity,
        name: p.name,
        isSpeaking: p.speaking,
        unheard: p.unheard,
      })),
    [room.participants],
  );

  return (
    <div className="lk-room-container flex flex-1 flex-col p-4 lk-room-container">
      <RoomParticipantsContext.Provider value={tiles}>
        {children}
        <HostControlBar connection={room.connection} microphone={room.microphone} />
      </RoomParticipantsContext.Provider>
    </div>
  );
}
