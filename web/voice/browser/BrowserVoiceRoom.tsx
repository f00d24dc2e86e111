import { AudioTrack, ControlBar, LiveKitRoom, setLogLevel, useRoomContext } from "@livekit/components-react";
import type { ReactNode } from "react";
import { RoomParticipantsContext } from "../roomParticipants";
import { PARTICIPANT_EVENTS, readHeardTracks, readParticipants, SUBSCRIPTION_EVENTS, useRoomRead } from "./roomReads";

// The media client logs every connection step; only errors are worth a line.
setLogLevel("error");

export interface BrowserVoiceRoomProps {
  serverUrl: string | undefined;
  token: string | undefined;
  children: ReactNode;
}

/**
 * The room container of a browser: the media library joins the room and plays and sends the audio in the
 * page. Only a browser loads this (with the media library, the bulk of the voice code); the window's
 * webview has no real-time media and joins through the host instead.
 */
export function BrowserVoiceRoom({ serverUrl, token, children }: BrowserVoiceRoomProps) {
  return (
    <LiveKitRoom
      serverUrl={serverUrl}
      token={token}
      connect={true}
      audio={true}
      video={false}
      className="lk-room-container flex flex-1 flex-col p-4"
    >
      <RoomAudio />
      <MediaClientParticipants>{children}</MediaClientParticipants>
      <ControlBar controls={{ camera: false, screenShare: false }} saveUserChoices={true} />
    </LiveKitRoom>
  );
}

function MediaClientParticipants({ children }: { children: ReactNode }) {
  const participants = useRoomRead(useRoomContext(), PARTICIPANT_EVENTS, readParticipants);
  return <RoomParticipantsContext.Provider value={participants}>{children}</RoomParticipantsContext.Provider>;
}

/** Plays the others' audio through hidden audio elements at the default volume, never the user's own. */
function RoomAudio() {
  const heard = useRoomRead(useRoomContext(), SUBSCRIPTION_EVENTS, readHeardTracks);
  return (
    <div style={{ display: "none" }}>
      {heard.map((track) => (
        <AudioTrack key={`${track.participant.identity}_${track.publication.trackSid}`} trackRef={track} />
      ))}
    </div>
  );
}
