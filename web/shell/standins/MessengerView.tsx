import { useEffect, useState } from "react";
import type { ApiClient, Channel, Group } from "../../api";

export interface MessengerViewProps {
  api: ApiClient;
  group: Group;
}

/** Stand-in for the messenger: the server's channel list and an empty channel pane. */
export function MessengerView({ api, group }: MessengerViewProps) {
  const [channels, setChannels] = useState<Channel[]>([]);
  const [error, setError] = useState<string | null>(null);
  const groupId = group.id;

  useEffect(() => {
    let live = true;
    setChannels([]);
    setError(null);
    api.getChannels(groupId).then(
      (reply) => {
        if (live) setChannels(Array.isArray(reply) ? reply : []);
      },
      (failure: unknown) => {
        if (live) setError(failure instanceof Error && failure.message ? failure.message : "Failed to load channels");
      },
    );
    return () => {
      live = false;
    };
  }, [api, groupId]);

  return (
    <div className="flex h-full min-h-0 w-full gap-3 overflow-hidden">
      <div className="tarvo-panel w-56 overflow-auto p-3">
        <p className="mb-2 text-sm font-semibold">{group.name}</p>
        {error && <p className="text-sm text-red-200">{error}</p>}
        <ul>
          {channels.map((channel) => (
            <li key={channel.id} className="py-1 text-sm text-slate-400">
              {channel.type === "voice" ? "🔊 " : "# "}
              {channel.name}
            </li>
          ))}
        </ul>
      </div>
      <div className="tarvo-panel flex flex-1 items-center justify-center text-sm text-slate-400">Select a channel</div>
    </div>
  );
}
