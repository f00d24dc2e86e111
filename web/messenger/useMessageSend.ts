import { useCallback, useRef } from "react";
import type { ActionDispatch } from "react";
import { isMessage, failureTextKeepingEmpty } from "../api";
import type { ApiClient, Message } from "../api";
import type { LateAnswerGuard } from "../hooks";
import { cacheMessages, markRead } from "../localdb";
import type { ChatStatusMove } from "./chatStatus";
import type { ChatDraft } from "./useChatDraft";

export interface MessageSendInput {
  api: ApiClient;
  channelId: number;
  draft: ChatDraft;
  addMessages: (messages: readonly Message[]) => readonly Message[];
  move: ActionDispatch<[ChatStatusMove]>;
  /** Ends at every channel change: a reply asked for under an earlier channel must not touch the one on show. */
  channelRound: () => LateAnswerGuard;
  /** Ends when the chat is left altogether. */
  mountRound: () => LateAnswerGuard;
}

export interface MessageSend {
  send: () => Promise<void>;
  /** Another channel is on show: a send still under way there no longer blocks this one. */
  channelChanged: () => void;
}

const ignore = () => undefined;

/** Sending the text of the message box, one message at a time. */
export function useMessageSend(input: MessageSendInput): MessageSend {
  const { api, channelId, draft, addMessages, move, channelRound, mountRound } = input;
  // The status says so for the screen; this is read by a send that starts before the next render.
  const sendingRef = useRef(false);

  const channelChanged = useCallback(() => {
    sendingRef.current = false;
  }, []);

  const { typed, pendingSave, clearSent, dropSentElsewhere } = draft;
  const send = useCallback(async () => {
    const sentText = typed();
    const text = sentText.trim();
    if (text === "" || sendingRef.current) return;
    const channel = channelRound();
    const mount = mountRound();
    const round = { isLate: () => channel.isLate() || mount.isLate() };
    // The pending save of the text being sent; a channel change lets it run, so the reply must stop it.
    const saveAtSend = pendingSave();
    sendingRef.current = true;
    move({ type: "sendStarted" });
    try {
      const reply = await api.sendMessage(channelId, text);
      if (!isMessage(reply)) {
        // Nothing to show for it: keep the text so the user can see and retry.
        if (!round.isLate()) move({ type: "sendFailed", error: "Send failed" });
        return;
      }
      if (!round.isLate()) {
        // Text typed while the request was under way is the user's next message: keep it and its draft.
        clearSent(channelId, sentText);
        addMessages([reply]);
        move({ type: "sent" });
      } else {
        dropSentElsewhere(channelId, sentText, saveAtSend);
      }
      cacheMessages(channelId, [reply]).catch(ignore);
      markRead(channelId, reply.id).catch(ignore);
    } catch (failure) {
      if (!round.isLate()) move({ type: "sendFailed", error: failureTextKeepingEmpty(failure, "Send failed") });
    } finally {
      if (!round.isLate()) {
        sendingRef.current = false;
        move({ type: "sendEnded" });
      }
    }
  }, [api, channelId, addMessages, typed, pendingSave, clearSent, dropSentElsewhere, move, channelRound, mountRound]);

  return { send, channelChanged };
}
