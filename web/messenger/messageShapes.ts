// The backend's answers are trusted for their types only after these checks: a reply without a body
// resolves to nothing, and a live frame is any JSON the socket happened to carry.
import type { Channel, Message } from "../api";
import { isRecord } from "../api/jsonRecord";

/** True for a record that can be shown and cached as a message. */
export function isMessage(value: unknown): value is Message {
  return (
    isRecord(value) &&
    typeof value.id === "number" &&
    typeof value.channel_id === "number" &&
    typeof value.user_login === "string" &&
    typeof value.body === "string" &&
    typeof value.created_at === "string"
  );
}

/** A reply that is no list (204, an empty body) reads as an empty list. */
export function listReply<T>(reply: T[] | undefined | null | unknown): T[] {
  return Array.isArray(reply) ? (reply as T[]) : [];
}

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
