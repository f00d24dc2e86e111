import type { ApiClient, Channel } from "../api";

export interface VoiceRoomPlaceholderProps {
  api: ApiClient;
  channel: Channel;
}

/** Holds the voice channel's place in the chat column until the voice room is built. */
export function VoiceRoomPlaceholder({ channel }: VoiceRoomPlaceholderProps) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-1 text-slate-500">
      <p className="text-sm font-medium text-white">🎤 {channel.name}</p>
      <p className="text-xs">Voice rooms are not available yet</p>
    </div>
  );
}
