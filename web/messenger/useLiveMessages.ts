import { useLayoutEffect } from "react";
import { lateAnswerGuard } from "../api";
import type { ApiClient, Message } from "../api";
import { cacheMessages } from "../localdb";
import { frameBatch } from "./frameBatch";
import { liveMessageFor, subscriptionFrame } from "./messageShapes";

const ignore = () => undefined;

/**
 * The live socket of one channel: subscribed while the channel is on show, its new messages added and
 * cached, those of one animation frame together (one list update, one cache write). Call it after the
 * history hook: on a channel change React runs both clean-ups before either set-up, so the old channel
 * is unsubscribed and its socket closed before the new channel's history is asked for, and the new
 * socket opens after that request has gone out.
 */
export function useLiveMessages(
  api: ApiClient,
  channelId: number,
  addMessages: (messages: readonly Message[]) => readonly Message[],
): void {
  useLayoutEffect(() => {
    const guard = lateAnswerGuard();
    const arrived = frameBatch<Message>((batch) => {
      const added = addMessages(batch);
      if (added.length > 0) cacheMessages(channelId, added).catch(ignore);
    });
    let socket: WebSocket;
    try {
      socket = api.connectWebSocket((frame) => {
        if (guard.isLate()) return;
        const message = liveMessageFor(frame, channelId);
        if (message !== null) arrived.push(message);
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
      guard.end();
      // Received but not yet drawn: the channel is left, yet the messages are still worth keeping.
      const unshown = arrived.cancel();
      if (unshown.length > 0) cacheMessages(channelId, unshown).catch(ignore);
      socket.removeEventListener("open", subscribe);
      if (socket.readyState === WebSocket.OPEN) socket.send(subscriptionFrame("unsubscribe", channelId));
      socket.close();
    };
  }, [api, channelId, addMessages]);
}
