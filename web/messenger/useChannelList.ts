import { useEffect, useState } from "react";
import { listReply, failureTextKeepingEmpty } from "../api";
import { lateAnswerGuard } from "../hooks";
import type { ApiClient, Channel } from "../api";

export interface ChannelListState {
  channels: readonly Channel[];
  /** False while the rows on show belong to another server than the one asked for. */
  rowsCurrent: boolean;
  error: string | null;
}

interface LoadedRows {
  groupId: number | null;
  channels: readonly Channel[];
}

const NO_ROWS: LoadedRows = { groupId: null, channels: [] };

/**
 * Loads the server's channels at mount and whenever the client, the server or the selection setter
 * changes; only the latest load applies its answer. The selection is cleared at the start of each load.
 */
export function useChannelList(
  api: ApiClient,
  groupId: number,
  onSelect: (channel: Channel | null) => void,
): ChannelListState {
  const [rows, setRows] = useState<LoadedRows>(NO_ROWS);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const guard = lateAnswerGuard();
    onSelect(null);
    api.getChannels(groupId).then(
      (reply) => {
        if (!guard.isLate()) setRows({ groupId, channels: listReply<Channel>(reply) });
      },
      (failure: unknown) => {
        if (guard.isLate()) return;
        setError(failureTextKeepingEmpty(failure, "Failed to load channels"));
        // Rows of another server must not stay on show under this one: a click would open a channel
        // of the server the user has left and send messages into it.
        setRows((shown) => (shown.groupId === groupId ? shown : NO_ROWS));
      },
    );
    return guard.end;
  }, [api, groupId, onSelect]);

  return { channels: rows.channels, rowsCurrent: rows.groupId === groupId, error };
}
