// The chat's own reading of live frames and its message list.
import { isMessage, isRecord } from "../api";
import type { Channel, Message } from "../api";

/** The message of a "message:new" frame meant for this channel, or null for any other frame. */
export function liveMessageFor(frame: unknown, channelId: Channel["id"]): Message | null {
  if (!isRecord(frame) || frame.type !== "message:new") return null;
  const payload = frame.payload;
  // A channel id written as text is another channel as far as the chat is concerned.
  if (!isMessage(payload) || payload.channel_id !== channelId) return null;
  return payload;
}

/** The list with the message at its end, or the same list when a message with that id is there already. */
export function appendOnce(messages: readonly Message[], message: Message): readonly Message[] {
  return messages.some((shown) => shown.id === message.id) ? messages : [...messages, message];
}

/** The frames the chat writes: compact JSON with `type` first. */
export function subscriptionFrame(type: "subscribe" | "unsubscribe", channelId: number): string {
  return JSON.stringify({ type, channel_id: channelId });
}
