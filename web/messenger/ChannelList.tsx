import type { ApiClient, Channel } from "../api";
import { useChannelList } from "./useChannelList";

export interface ChannelListProps {
  api: ApiClient;
  groupId: number;
  selectedId: number | null;
  onSelect: (channel: Channel | null) => void;
}

const rowClass = "mb-1 flex w-full items-center gap-2 rounded-xl px-3 py-2 text-left text-sm transition";
const selectedRowClass = "bg-sky-500/25 text-white ring-1 ring-sky-400/30";
const otherRowClass = "hover:bg-white/10 text-slate-300";

/** The open server's text and voice channels; a click reports the row's channel. */
export function ChannelList({ api, groupId, selectedId, onSelect }: ChannelListProps) {
  const { channels, rowsCurrent, error } = useChannelList(api, groupId, onSelect);

  return (
    <div className="flex flex-col overflow-hidden">
      <div className="border-b border-tarvo-border px-4 py-3 text-xs font-semibold uppercase tracking-wider text-slate-400">
        Channels
      </div>
      {error ? <p className="px-4 py-2 text-xs text-red-300">{error}</p> : null}
      <ul className="flex-1 overflow-y-auto p-2">
        {channels.map((channel) => (
          <li key={channel.id}>
            <button
              type="button"
              className={`${rowClass} ${channel.id === selectedId ? selectedRowClass : otherRowClass}`}
              // The previous server's rows stay in sight until the new list arrives, but they cannot be opened.
              disabled={!rowsCurrent}
              onClick={() => onSelect(channel)}
            >
              <span className="text-base opacity-80" aria-hidden="true">
                {channel.type === "voice" ? "🎤" : "#"}
              </span>
              <span className="truncate">{channel.name}</span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
