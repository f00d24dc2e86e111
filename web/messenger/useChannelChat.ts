import type { ApiClient, Channel, Message } from "../api";
import { useChatDraft } from "./useChatDraft";
import { useLiveMessages } from "./useLiveMessages";
import type { LiveState } from "./useLiveMessages";
import { useMessageHistory } from "./useMessageHistory";

export interface ChannelChatState {
  messages: readonly Message[];
  /** Ids of shown messages after which messages may be missing. */
  gapsAfter: ReadonlySet<number>;
  inputText: string;
  errorText: string | null;
  offline: boolean;
  sending: boolean;
  /** Whether the live socket is down and being reopened, or back and fetching what it missed. */
  liveState: LiveState;
  changeInput: (text: string) => void;
  /** Asks for older messages than the first on show, where more wait in the cache. */
  showOlderCached: () => void;
  send: () => Promise<void>;
}

/** The state of one text channel: its message box, its history and sending, and its live socket. */
export function useChannelChat(api: ApiClient, channel: Channel): ChannelChatState {
  const channelId = channel.id;
  // The order is the order of the layout effects: draft, history, then the socket.
  const draft = useChatDraft(api, channelId);
  const history = useMessageHistory(api, channelId, draft);
  const live = useLiveMessages(api, channelId, history.live, history.behind);
  const { messages, gapsAfter, errorText, offline, sending, showOlderCached, send } = history;
  return {
    messages,
    gapsAfter,
    inputText: draft.inputText,
    errorText,
    offline,
    sending,
    liveState: live.state,
    changeInput: draft.changeInput,
    showOlderCached,
    send,
  };
}
