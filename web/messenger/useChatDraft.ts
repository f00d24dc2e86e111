import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { lateAnswerGuard } from "../hooks";
import type { ApiClient } from "../api";
import { loadDraft, saveDraft } from "../localdb";

/** Pause in typing after which the channel's draft is written. */
export const DRAFT_SAVE_DELAY_MS = 400;

type Timer = ReturnType<typeof setTimeout>;

const ignore = () => undefined;

export interface ChatDraft {
  inputText: string;
  changeInput: (text: string) => void;
  /** The text in the box now, also between renders. */
  typed: () => string;
  /** The save still waiting for a pause in typing, if any. */
  pendingSave: () => Timer | null;
  /** A message sent from the box was accepted on the channel on show: empty the box and drop the draft,
   *  unless the user has typed on since the send started. */
  clearSent: (channelId: number, sentText: string) => void;
  /** A message sent from the box was accepted after the user left its channel: that channel's draft goes
   *  only if it still is the text just sent. */
  dropSentElsewhere: (channelId: number, sentText: string, saveAtSend: Timer | null) => void;
}

/**
 * The message box and its stored draft: the draft fills the box when a channel opens (unless the user
 * types first), and typing writes it after a pause.
 */
export function useChatDraft(api: ApiClient, channelId: number): ChatDraft {
  const [inputText, setInputText] = useState("");
  const inputRef = useRef("");
  const draftTimer = useRef<Timer | null>(null);
  const loadedChannelId = useRef<number | null>(null);
  const typedSinceLoad = useRef(false);

  const showInput = useCallback((text: string) => {
    inputRef.current = text;
    setInputText(text);
  }, []);

  // A layout effect, so that a channel switch never paints the previous channel's text. It runs again
  // for a new client, as the channel's history does.
  useLayoutEffect(() => {
    const guard = lateAnswerGuard();
    if (loadedChannelId.current !== channelId) {
      loadedChannelId.current = channelId;
      showInput("");
      // The previous channel's pending draft save keeps running: it belongs to that channel.
      draftTimer.current = null;
    }
    typedSinceLoad.current = false;
    loadDraft(channelId).then((draft) => {
      // Text the user has typed meanwhile wins over the stored draft.
      if (!guard.isLate() && draft && !typedSinceLoad.current) showInput(draft);
    }, ignore);
    return guard.end;
  }, [api, channelId, showInput]);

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

  const typed = useCallback(() => inputRef.current, []);
  const pendingSave = useCallback(() => draftTimer.current, []);

  const clearSent = useCallback(
    (sentChannelId: number, sentText: string) => {
      if (inputRef.current !== sentText) return;
      if (draftTimer.current !== null) clearTimeout(draftTimer.current);
      draftTimer.current = null;
      showInput("");
      saveDraft(sentChannelId, "").catch(ignore);
    },
    [showInput],
  );

  const dropSentElsewhere = useCallback((sentChannelId: number, sentText: string, saveAtSend: Timer | null) => {
    // Text typed there after the send started has a save of its own, which this does not touch.
    if (saveAtSend !== null) clearTimeout(saveAtSend);
    loadDraft(sentChannelId)
      .then((draft) => (draft === sentText ? saveDraft(sentChannelId, "") : undefined))
      .catch(ignore);
  }, []);

  return { inputText, changeInput, typed, pendingSave, clearSent, dropSentElsewhere };
}
