import { lazy, Suspense } from "react";
import { isDesktop } from "../api";
import type { ApiClient, Channel, VoiceToken } from "../api";
import { HostVoiceRoom } from "./host/HostVoiceRoom";
import { UnheardNotice } from "./UnheardMark";
import { useVoiceToken } from "./useVoiceToken";
import { VoiceParticipantList } from "./VoiceParticipantList";

// A browser's room comes with the media library, a chunk of its own that the window never asks for (its
// webview has no real-time media; the host joins the room there).
const loadBrowserRoom = () => import("./browser/BrowserVoiceRoom");
const BrowserVoiceRoom = lazy(() => loadBrowserRoom().then((m) => ({ default: m.BrowserVoiceRoom })));

/** Asks, in a browser, for the media library's chunk ahead of the first voice channel. */
export function prefetchVoiceParts(): Promise<unknown> {
  return isDesktop() ? Promise.resolve() : loadBrowserRoom();
}

export const NO_TOKEN_TEXT = "Could not join voice";
export const SETUP_HINT = "Set LIVEKIT_URL, LIVEKIT_API_KEY, and LIVEKIT_API_SECRET in .env";

/** A failure that reads like a media server that is not set up earns the set-up hint. */
export function showsSetupHint(errorText: string | null): boolean {
  return errorText !== null && (errorText.includes("503") || errorText.toLowerCase().includes("livekit"));
}

export interface VoiceChannelViewProps {
  api: ApiClient;
  channel: Channel;
}

// The answer is the backend's JSON as it came; anything but text counts as missing.
const textOf = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

/** One voice channel: its token from the backend, then its room with the participants and the controls. */
export function VoiceChannelView({ api, channel }: VoiceChannelViewProps) {
  const { loading, errorText, voiceToken } = useVoiceToken(api, channel.id);

  if (loading) {
    return <div className="flex flex-1 items-center justify-center text-slate-400">Connecting to voice…</div>;
  }
  if (errorText !== null || voiceToken == null) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center">
        <div className="text-3xl">🎤</div>
        <h2 className="text-lg text-white">{channel.name}</h2>
        <p className="max-w-md text-sm text-slate-400">{errorText ?? NO_TOKEN_TEXT}</p>
        {showsSetupHint(errorText) && <p className="text-xs text-slate-500">{SETUP_HINT}</p>}
      </div>
    );
  }
  return <VoiceRoom channel={channel} voiceToken={voiceToken} />;
}

function VoiceRoom({ channel, voiceToken }: { channel: Channel; voiceToken: VoiceToken }) {
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="border-b border-tarvo-border px-4 py-3">
        <h2 className="text-sm font-medium text-white">🎤 {channel.name}</h2>
        <p className="text-xs text-slate-500">Room: {textOf(voiceToken.room_name)}</p>
      </div>
      {/* No handlers: a failed join, a missing address or a microphone that will not start leave the room
          screen as it is, and the control bar shows what the room reports. The window's webview has no
          real-time media, so there the host joins the room behind the same markup. */}
      {isDesktop() ? (
        <HostVoiceRoom serverUrl={textOf(voiceToken.url)} token={textOf(voiceToken.token)}>
          <div style={{ display: "none" }} />
          <UnheardNotice />
          <div className="flex-1 overflow-y-auto">
            <VoiceParticipantList />
          </div>
        </HostVoiceRoom>
      ) : (
        <Suspense fallback={null}>
          <BrowserVoiceRoom serverUrl={textOf(voiceToken.url)} token={textOf(voiceToken.token)}>
            <UnheardNotice />
            <div className="flex-1 overflow-y-auto">
              <VoiceParticipantList />
            </div>
          </BrowserVoiceRoom>
        </Suspense>
      )}
    </div>
  );
}
