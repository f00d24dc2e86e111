import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { isMessage, listReply } from "../api";
import type { ApiClient, Channel, Message } from "../api";
import { cacheMessages, loadCachedMessages, loadDraft, markRead, saveDraft } from "../localdb";
import { failureText } from "./failureText";
import { appendOnce, liveMessageFor, subscriptionFrame } from "./messageShapes";

/** Pause in typing after which the channel's draft is written. */
export const DRAFT_SAVE_DELAY_MS = 400;

export interface ChannelChatState {
  messages: readonly Message[];
  inputText: string;
  errorText: string | null;
  offline: boolean;
  sending: boolean;
  changeInput: (text: string) => void;
  send: () => Promise<void>;
}

const ignore = () => undefined;

/**
 * The state of one text channel: history with the cache as fallback, the live socket, the draft and
 * sending. Handlers read the list and the input through refs, so a socket frame and a send reply of
 * the same message add it once whichever comes first.
 */
export function useChannelChat(api: ApiClient, channel: Channel): ChannelChatState {
  const channelId = channel.id;
  const [messages, setMessages] = useState<readonly Message[]>([]);
  const messagesRef = useRef<readonly Message[]>([]);
  const [inputText, setInputText] = useState("");
  const inputRef = useRef("");
  const [errorText, setErrorText] = useState<string | null>(null);
  const [offline, setOffline] = useState(false);
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const draftTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const loadedChannelId = useRef<number | null>(null);
  const typedSinceLoad = useRef(false);
  // Messages added (live or sent) while the history request is under way, null otherwise: the history,
  // computed a moment earlier, may not hold them, and replacing the list with it would lose them.
  const addedDuringLoad = useRef<Message[] | null>(null);
  // Moves on at every channel change: a send reply carrying an older value belongs to a channel that
  // is no longer shown and must not touch what is.
  const channelEpoch = useRef(0);

  const showMessages = useCallback((next: readonly Message[]) => {
    messagesRef.current = next;
    setMessages(next);
  }, []);

  /** Appends a message unless one with its id is shown; answers whether it did. */
  const addMessage = useCallback(
    (message: Message) => {
      const next = appendOnce(messagesRef.current, message);
      if (next === messagesRef.current) return false;
      showMessages(next);
      addedDuringLoad.current?.push(message);
      return true;
    },
    [showMessages],
  );

  const showInput = useCallback((text: string) => {
    inputRef.current = text;
    setInputText(text);
  }, []);

  // A layout effect, so that a channel switch never paints the previous channel's messages.
  useLayoutEffect(() => {
    let current = true;
    setErrorText(null);
    setOffline(false);
    if (loadedChannelId.current !== channelId) {
      loadedChannelId.current = channelId;
      showMessages([]);
      showInput("");
      // The previous channel's pending draft save keeps running: it belongs to that channel.
      draftTimer.current = null;
      channelEpoch.current += 1;
      sendingRef.current = false;
      setSending(false);
    }
    typedSinceLoad.current = false;
    addedDuringLoad.current = [];
    const showLoaded = (list: readonly Message[]) => {
      showMessages((addedDuringLoad.current ?? []).reduce<readonly Message[]>(appendOnce, list));
      addedDuringLoad.current = null;
    };

    loadDraft(channelId).then((draft) => {
      // Text the user has typed meanwhile wins over the stored draft.
      if (current && draft && !typedSinceLoad.current) showInput(draft);
    }, ignore);

    api.getMessages(channelId).then(
      async (reply) => {
        if (!current) return;
        const history = listReply<Message>(reply);
        showLoaded(history);
        try {
          await cacheMessages(channelId, history);
          if (history.length > 0) await markRead(channelId, history[history.length - 1].id);
        } catch {
          // The history is on show; a cache that cannot keep it is no reason to say otherwise.
        }
      },
      async (failure: unknown) => {
        if (!current) return;
        let cached: Message[];
        try {
          cached = await loadCachedMessages(channelId);
        } catch {
          if (current) addedDuringLoad.current = null;
          return;
        }
        if (!current) return;
        if (cached.length > 0) {
          showLoaded(cached);
          setOffline(true);
          setErrorText(null);
        } else {
          addedDuringLoad.current = null;
          setErrorText(failureText(failure, "Failed to load messages"));
        }
      },
    );

    return () => {
      current = false;
    };
  }, [api, channelId, showMessages, showInput]);

  // Also a layout effect, declared after the load: on a channel change React runs both clean-ups before
  // either set-up, so the old channel is unsubscribed and its socket closed before the new channel's
  // history is asked for, and the new socket opens after that request has gone out.
  useLayoutEffect(() => {
    let current = true;
    let socket: WebSocket;
    try {
      socket = api.connectWebSocket((frame) => {
        if (!current) return;
        const message = liveMessageFor(frame, channelId);
        if (message === null) return;
        if (addMessage(message)) cacheMessages(channelId, [message]).catch(ignore);
      });
    } catch {
      // No address to connect to: the channel stays readable, only without live messages.
      return;
    }
    const subscribe = () => {
      if (socket.readyState === WebSocket.OPEN) socket.send(subscriptionFrame("subscribe", channelId));
    };
    socket.addEventListener("open", subscribe);
    subscribe();
    return () => {
      current = false;
      socket.removeEventListener("open", subscribe);
      if (socket.readyState === WebSocket.OPEN) socket.send(subscriptionFrame("unsubscribe", channelId));
      socket.close();
    };
  }, [api, channelId, addMessage]);

  const changeInput = useCallback(
    (text: string) => {
      showInput(text);
      typedSinceLoad.current = true;
      if (draftTimer.current !== null) clearTimeout(draftTimer.current);
      const timer = setTimeout(() => {
        if (draftTimer.current === timer) draftTimer.current = null;
        saveDraft(channelId, text).catch(ignore);
      }, DRAFT_SAVE_DELAY_MS);
      draftTimer.current = timer;
    },
    [channelId, showInput],
  );

  const send = useCallback(async () => {
    const typed = inputRef.current;
    const text = typed.trim();
    if (text === "" || sendingRef.current) return;
    const epoch = channelEpoch.current;
    const stillShown = () => epoch === channelEpoch.current;
    // The pending save of the text being sent; a channel change lets it run, so the reply must stop it.
    const saveOfSentText = draftTimer.current;
    sendingRef.current = true;
    setSending(true);
    setErrorText(null);
    try {
      const reply = await api.sendMessage(channelId, text);
      if (!isMessage(reply)) {
        // Nothing to show for it: keep the text so the user can see and retry.
        if (stillShown()) setErrorText("Send failed");
        return;
      }
      if (stillShown()) {
        // Text typed while the request was under way is the user's next message: keep it and its draft.
        if (inputRef.current === typed) {
          if (draftTimer.current !== null) clearTimeout(draftTimer.current);
          draftTimer.current = null;
          showInput("");
          saveDraft(channelId, "").catch(ignore);
        }
        addMessage(reply);
        setOffline(false);
      } else {
        // The user left the channel meanwhile; its draft goes only if it is still the text just sent.
        // Text typed there after the send started has a save of its own, which this does not touch.
        if (saveOfSentText !== null) clearTimeout(saveOfSentText);
        loadDraft(channelId)
          .then((draft) => (draft === typed ? saveDraft(channelId, "") : undefined))
          .catch(ignore);
      }
      cacheMessages(channelId, [reply]).catch(ignore);
      markRead(channelId, reply.id).catch(ignore);
    } catch (failure) {
      if (stillShown()) setErrorText(failureText(failure, "Send failed"));
    } finally {
      if (stillShown()) {
        sendingRef.current = false;
        setSending(false);
      }
    }
  }, [api, channelId, showInput, addMessage]);

  return { messages, inputText, errorText, offline, sending, changeInput, send };
}
