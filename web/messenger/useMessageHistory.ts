import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { isMessage, lateAnswerGuard, listReply, useMountRound } from "../api";
import type { ApiClient, Message } from "../api";
import { cacheMessages, loadCachedPage, markRead } from "../localdb";
import { failureText } from "./failureText";
import { appendOnce, mergeMissed, unseenMessages } from "./messageShapes";
import type { ChatDraft } from "./useChatDraft";
import { FIRST_SHOWN, SHOWN_STEP } from "./useShownRange";

export interface MessageHistory {
  messages: readonly Message[];
  errorText: string | null;
  offline: boolean;
  sending: boolean;
  /** Appends the messages whose ids are not shown yet, in one update; answers those it appended. */
  addMessages: (messages: readonly Message[]) => readonly Message[];
  /** Puts the next older page of the cache above the list, when the list came from the cache. */
  showOlderCached: () => void;
  /** Places the messages of a catch-up history that are not shown yet by their time; answers those. */
  addMissed: (history: readonly Message[]) => readonly Message[];
  send: () => Promise<void>;
}

const ignore = () => undefined;

/**
 * One channel's messages: the history with the cache as fallback, and sending from the message box.
 * The list is read through a ref, so a live frame and a send reply of the same message add it once
 * whichever comes first.
 */
export function useMessageHistory(api: ApiClient, channelId: number, draft: ChatDraft): MessageHistory {
  const [messages, setMessages] = useState<readonly Message[]>([]);
  const messagesRef = useRef<readonly Message[]>([]);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [offline, setOffline] = useState(false);
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const loadedChannelId = useRef<number | null>(null);
  // Messages added (live or sent) while the history request is under way, null otherwise: the history,
  // computed a moment earlier, may not hold them, and replacing the list with it would lose them.
  const addedDuringLoad = useRef<Message[] | null>(null);
  // Ended at every channel change: a send reply asked for under an earlier channel is late and must
  // not touch the channel on show.
  const channelRound = useRef(lateAnswerGuard());
  // Whether the cache may hold messages older than the first one on show (the list came from a full
  // page of it), and whether a read of them is under way.
  const olderCached = useRef(false);
  const readingOlder = useRef(false);
  // Leaving the chat altogether makes a send reply late too.
  const mountRound = useMountRound();

  const showMessages = useCallback((next: readonly Message[]) => {
    messagesRef.current = next;
    setMessages(next);
  }, []);

  const addMessages = useCallback(
    (incoming: readonly Message[]) => {
      const shown = messagesRef.current;
      const added = unseenMessages(shown, incoming);
      if (added.length === 0) return added;
      showMessages([...shown, ...added]);
      addedDuringLoad.current?.push(...added);
      return added;
    },
    [showMessages],
  );

  const addMissed = useCallback(
    (history: readonly Message[]) => {
      const { merged, added } = mergeMissed(messagesRef.current, history);
      if (added.length === 0) return added;
      showMessages(merged);
      addedDuringLoad.current?.push(...added);
      return added;
    },
    [showMessages],
  );

  // A layout effect, so that a channel switch never paints the previous channel's messages.
  useLayoutEffect(() => {
    const guard = lateAnswerGuard();
    // A channel switch clears the previous channel's error and messages in the same pass that shows it.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setErrorText(null);
    setOffline(false);
    olderCached.current = false;
    if (loadedChannelId.current !== channelId) {
      loadedChannelId.current = channelId;
      showMessages([]);
      channelRound.current.end();
      channelRound.current = lateAnswerGuard();
      sendingRef.current = false;
      setSending(false);
    }
    addedDuringLoad.current = [];
    const showLoaded = (list: readonly Message[]) => {
      showMessages((addedDuringLoad.current ?? []).reduce<readonly Message[]>(appendOnce, list));
      addedDuringLoad.current = null;
    };

    api.getMessages(channelId).then(
      async (reply) => {
        if (guard.isLate()) return;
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
        if (guard.isLate()) return;
        let cached: Message[];
        try {
          // Only the newest rows: that is what the list draws first; older ones follow on scrolling up.
          cached = await loadCachedPage(channelId, FIRST_SHOWN);
        } catch {
          if (!guard.isLate()) addedDuringLoad.current = null;
          return;
        }
        if (guard.isLate()) return;
        if (cached.length > 0) {
          showLoaded(cached);
          olderCached.current = cached.length === FIRST_SHOWN;
          setOffline(true);
          setErrorText(null);
        } else {
          addedDuringLoad.current = null;
          setErrorText(failureText(failure, "Failed to load messages"));
        }
      },
    );

    return guard.end;
  }, [api, channelId, showMessages]);

  const showOlderCached = useCallback(() => {
    const oldest = messagesRef.current[0];
    if (!olderCached.current || readingOlder.current || oldest === undefined) return;
    readingOlder.current = true;
    const round = channelRound.current;
    loadCachedPage(channelId, SHOWN_STEP, oldest).then(
      (older) => {
        readingOlder.current = false;
        // Another channel, or a fresh list, has no use for the rows read for this one.
        if (round.isLate() || messagesRef.current[0] !== oldest) return;
        olderCached.current = older.length === SHOWN_STEP;
        const shownIds = new Set(messagesRef.current.map((message) => message.id));
        const above = older.filter((message) => !shownIds.has(message.id));
        if (above.length > 0) showMessages([...above, ...messagesRef.current]);
      },
      () => {
        readingOlder.current = false;
        olderCached.current = false;
      },
    );
  }, [channelId, showMessages]);

  const { typed, pendingSave, clearSent, dropSentElsewhere } = draft;
  const send = useCallback(async () => {
    const sentText = typed();
    const text = sentText.trim();
    if (text === "" || sendingRef.current) return;
    const channel = channelRound.current;
    const mount = mountRound();
    const round = { isLate: () => channel.isLate() || mount.isLate() };
    // The pending save of the text being sent; a channel change lets it run, so the reply must stop it.
    const saveAtSend = pendingSave();
    sendingRef.current = true;
    setSending(true);
    setErrorText(null);
    try {
      const reply = await api.sendMessage(channelId, text);
      if (!isMessage(reply)) {
        // Nothing to show for it: keep the text so the user can see and retry.
        if (!round.isLate()) setErrorText("Send failed");
        return;
      }
      if (!round.isLate()) {
        // Text typed while the request was under way is the user's next message: keep it and its draft.
        clearSent(channelId, sentText);
        addMessages([reply]);
        setOffline(false);
      } else {
        dropSentElsewhere(channelId, sentText, saveAtSend);
      }
      cacheMessages(channelId, [reply]).catch(ignore);
      markRead(channelId, reply.id).catch(ignore);
    } catch (failure) {
      if (!round.isLate()) setErrorText(failureText(failure, "Send failed"));
    } finally {
      if (!round.isLate()) {
        sendingRef.current = false;
        setSending(false);
      }
    }
  }, [api, channelId, addMessages, typed, pendingSave, clearSent, dropSentElsewhere, mountRound]);

  return { messages, errorText, offline, sending, addMessages, addMissed, showOlderCached, send };
}
