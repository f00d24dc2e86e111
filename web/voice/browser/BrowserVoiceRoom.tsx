import { ControlBar, LiveKitRoom, RoomAudioRenderer, setLogLevel, useParticipants } from "@livekit/components-react";
import type { ReactNode } from "react";
import { RoomParticipantsContext } from "../roomParticipants";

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
      <RoomAudioRenderer />
      <MediaClientParticipants>{children}</MediaClientParticipants>
      <ControlBar controls={{ camera: false, screenShare: false }} saveUserChoices={true} />
    </LiveKitRoom>
  );
}

function MediaClientParticipants({ children }: { children: ReactNode }) {
  return <RoomParticipantsContext.Provider value={useParticipants()}>{children}</RoomParticipantsContext.Provider>;
}
