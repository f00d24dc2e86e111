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

/** The incoming messages whose ids are neither shown nor earlier in the incoming list, in their order. */
export function unseenMessages(shown: readonly Message[], incoming: readonly Message[]): Message[] {
  const ids = new Set(shown.map((message) => message.id));
  const unseen: Message[] = [];
  for (const message of incoming) {
    if (ids.has(message.id)) continue;
    ids.add(message.id);
    unseen.push(message);
  }
  return unseen;
}

/**
 * The chat's order of messages, the one the cache keeps too: by time, then, for messages of one time, by
 * id. Times are compared as the backend writes them (ISO text), as the cache compares them.
 */
export function byTimeThenId(a: Message, b: Message): number {
  if (a.created_at !== b.created_at) return a.created_at < b.created_at ? -1 : 1;
  return a.id - b.id;
}

/**
 * The shown list with the messages of a later history reply that it lacks, each placed in the chat's
 * order among the shown ones (the shown order itself never changes). Answers the new list and the
 * messages it added, in the reply's order.
 */
export function mergeMissed(
  shown: readonly Message[],
  history: readonly Message[],
): { merged: readonly Message[]; added: readonly Message[] } {
  const added = unseenMessages(shown, history);
  if (added.length === 0) return { merged: shown, added };
  const missed = [...added].sort(byTimeThenId);
  const merged: Message[] = [];
  let next = 0;
  for (const message of shown) {
    while (next < missed.length && byTimeThenId(missed[next], message) < 0) merged.push(missed[next++]);
    merged.push(message);
  }
  merged.push(...missed.slice(next));
  return { merged, added };
}

/** The frames the chat writes: compact JSON with `type` first. */
export function subscriptionFrame(type: "subscribe" | "unsubscribe", channelId: number): string {
  return JSON.stringify({ type, channel_id: channelId });
}
