import { useLayoutEffect, useState } from "react";
import { lateAnswerGuard, listReply } from "../api";
import type { ApiClient, Message } from "../api";
import { cacheMessages } from "../localdb";
import { frameBatch } from "./frameBatch";
import { liveMessageFor, subscriptionFrame } from "./messageShapes";
import { reconnectDelay } from "./reconnectDelay";

const ignore = () => undefined;

export interface LiveMessages {
  /** True from a dropped or refused socket until a new one is open and the messages missed meanwhile are in. */
  away: boolean;
}

/**
 * The live socket of one channel: subscribed while the channel is on show, its new messages added and
 * cached, those of one animation frame together (one list update, one cache write). Call it after the
 * history hook: on a channel change React runs both clean-ups before either set-up, so the old channel
 * is unsubscribed and its socket closed before the new channel's history is asked for, and the new
 * socket opens after that request has gone out.
 *
 * A socket that closes by itself is opened again after a growing wait (at once when the machine comes
 * back online); once it is open, the history call fetches what was posted meanwhile.
 */
export function useLiveMessages(
  api: ApiClient,
  channelId: number,
  addMessages: (messages: readonly Message[]) => readonly Message[],
  addMissed: (history: readonly Message[]) => readonly Message[],
): LiveMessages {
  // Which socket round is away, so that a new channel or client starts as connected.
  const [awayRound, setAwayRound] = useState<{ api: ApiClient; channelId: number } | null>(null);

  useLayoutEffect(() => {
    const guard = lateAnswerGuard();
    const round = { api, channelId };
    const setAway = (away: boolean) => setAwayRound(away ? round : null);
    const arrived = frameBatch<Message>((batch) => {
      const added = addMessages(batch);
      if (added.length > 0) cacheMessages(channelId, added).catch(ignore);
    });
    let socket: WebSocket | null = null;
    let retries = 0;
    let retryTimer: ReturnType<typeof setTimeout> | null = null;

    const subscribe = () => {
      if (socket?.readyState === WebSocket.OPEN) socket.send(subscriptionFrame("subscribe", channelId));
    };
    const catchUp = (reopened: WebSocket) => {
      api.getMessages(channelId).then(
        (reply) => {
          if (guard.isLate() || reopened !== socket) return;
          const added = addMissed(listReply<Message>(reply));
          if (added.length > 0) cacheMessages(channelId, added).catch(ignore);
          retries = 0;
          setAway(false);
        },
        () => {
          // Live again but with a gap: try the whole round again rather than claim to be up to date.
          if (!guard.isLate() && reopened === socket) reopened.close();
        },
      );
    };
    const onOpen = () => {
      subscribe();
      if (retries > 0 && socket !== null) catchUp(socket);
    };
    const onClose = () => {
      if (guard.isLate()) return;
      detach();
      socket = null;
      setAway(true);
      retryTimer = setTimeout(retryNow, reconnectDelay(retries));
      retries += 1;
    };
    const detach = () => {
      socket?.removeEventListener("open", onOpen);
      socket?.removeEventListener("close", onClose);
    };
    const connect = (): boolean => {
      try {
        socket = api.connectWebSocket((frame) => {
          if (guard.isLate()) return;
          const message = liveMessageFor(frame, channelId);
          if (message !== null) arrived.push(message);
        });
      } catch {
        // No address to connect to: the channel stays readable, only without live messages.
        return false;
      }
      socket.addEventListener("open", onOpen);
      socket.addEventListener("close", onClose);
      subscribe();
      return true;
    };
    function retryNow() {
      if (retryTimer !== null) clearTimeout(retryTimer);
      retryTimer = null;
      connect();
    }
    const onOnline = () => {
      if (socket === null && retryTimer !== null) retryNow();
    };

    if (!connect()) return guard.end;
    window.addEventListener("online", onOnline);
    return () => {
      guard.end();
      setAway(false);
      window.removeEventListener("online", onOnline);
      if (retryTimer !== null) clearTimeout(retryTimer);
      // Received but not yet drawn: the channel is left, yet the messages are still worth keeping.
      const unshown = arrived.cancel();
      if (unshown.length > 0) cacheMessages(channelId, unshown).catch(ignore);
      const open = socket;
      detach();
      if (open === null) return;
      if (open.readyState === WebSocket.OPEN) open.send(subscriptionFrame("unsubscribe", channelId));
      open.close();
    };
  }, [api, channelId, addMessages, addMissed]);

  return { away: awayRound?.api === api && awayRound.channelId === channelId };
}
