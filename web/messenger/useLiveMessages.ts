import { useLayoutEffect } from "react";
import { lateAnswerGuard } from "../api";
import type { ApiClient, Message } from "../api";
import { cacheMessages } from "../localdb";
import { liveMessageFor, subscriptionFrame } from "./messageShapes";

const ignore = () => undefined;

/**
 * The live socket of one channel: subscribed while the channel is on show, its new messages added and
 * cached. Call it after the history hook: on a channel change React runs both clean-ups before either
 * set-up, so the old channel is unsubscribed and its socket closed before the new channel's history is
 * asked for, and the new socket opens after that request has gone out.
 */
export function useLiveMessages(api: ApiClient, channelId: number, addMessage: (message: Message) => boolean): void {
  useLayoutEffect(() => {
    const guard = lateAnswerGuard();
    let socket: WebSocket;
    try {
      socket = api.connectWebSocket((frame) => {
        if (guard.isLate()) return;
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
      guard.end();
      socket.removeEventListener("open", subscribe);
      if (socket.readyState === WebSocket.OPEN) socket.send(subscriptionFrame("unsubscribe", channelId));
      socket.close();
    };
  }, [api, channelId, addMessage]);
}
