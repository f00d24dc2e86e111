import { Fragment, memo, useLayoutEffect, useRef } from "react";
import type { KeyboardEvent } from "react";
import type { ApiClient, Channel, Message } from "../api";
import { isImeComposing } from "../ui";
import { useChannelChat } from "./useChannelChat";
import type { LiveState } from "./useLiveMessages";
import { useShownRange } from "./useShownRange";
import { useStickToNewest } from "./useStickToNewest";

export interface ChannelChatProps {
  api: ApiClient;
  channel: Channel;
}

// Quiet on purpose: the list stays usable and the socket comes back by itself.
const LIVE_NOTES: Record<LiveState, string | null> = {
  live: null,
  away: "Connection lost — reconnecting…",
  // Live messages already arrive then: only what was posted while away is still on its way.
  catchingUp: "Fetching missed messages…",
};
// Where the backend could not give everything posted while the chat was away (or the cache never got it).
export const GAP_TEXT = "Some messages may be missing here";

// The same text as toLocaleString() with no arguments, from one formatter instead of one per message.
const shownTime = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});

function timeText(createdAt: string): string {
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? date.toLocaleString() : shownTime.format(date);
}

// The newest entries are always laid out, so the end of the list sits where their real heights put
// it; older drawn ones are laid out only near the viewport, with an estimated height until then and
// their real one once seen.
const ALWAYS_LAID_OUT = 50;
const LAID_OUT_NEAR_VIEW = "[content-visibility:auto] [contain-intrinsic-size:auto_56px]";

// Entries never change once shown, so a long list re-renders only what a new message adds.
const MessageEntry = memo(function MessageEntry({ message, old }: { message: Message; old: boolean }) {
  return (
    <article className={old ? `mb-3 ${LAID_OUT_NEAR_VIEW}` : "mb-3"}>
      <div className="flex items-baseline gap-2">
        <span className="text-sm font-medium text-sky-200">{message.user_login}</span>
        <time className="text-xs text-slate-500" dateTime={message.created_at}>
          {timeText(message.created_at)}
        </time>
      </div>
      {/* Plain text only: a body is whatever another user typed. */}
      {/* A long unbroken word or link wraps anywhere rather than pushing the list sideways. */}
      <p className="mt-0.5 text-sm text-slate-200 [overflow-wrap:anywhere]">{message.body}</p>
    </article>
  );
});

/** One text channel: its messages, live updates and the message input. */
export function ChannelChat({ api, channel }: ChannelChatProps) {
  const chat = useChannelChat(api, channel);
  const endMarker = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const range = useShownRange(chat.messages, list, chat.showOlderCached);
  const stickToNewest = useStickToNewest(list);
  const onScroll = () => {
    range.onScroll();
    stickToNewest();
  };

  // At once and before the paint, not smoothly: an animation per update would still be running when
  // the next one comes. Older messages put in front leave the reader where they were.
  const newest = chat.messages.at(-1);
  useLayoutEffect(() => {
    endMarker.current?.scrollIntoView?.({ block: "end" });
  }, [newest]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || event.shiftKey || isImeComposing(event)) return;
    event.preventDefault();
    void chat.send();
  };

  const liveNote = LIVE_NOTES[chat.liveState];
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="border-b border-tarvo-border px-4 py-3">
        <h2 className="text-sm font-medium text-white">#{channel.name}</h2>
        {chat.offline ? <p className="mt-1 text-xs text-amber-300/90">Offline — showing cached messages</p> : null}
        {liveNote !== null ? (
          <p role="status" className="mt-1 text-xs text-slate-400">
            {liveNote}
          </p>
        ) : null}
      </header>
      {chat.errorText !== null ? (
        <div
          role="alert"
          className="mx-4 mt-2 rounded-lg border border-red-400/30 bg-red-500/10 px-3 py-2 text-xs text-red-200"
        >
          {chat.errorText}
        </div>
      ) : null}
      <div ref={list} className="flex-1 overflow-y-auto p-4" aria-label="Messages" onScroll={onScroll}>
        {range.shown.map((message, index) => (
          <Fragment key={message.id}>
            <MessageEntry message={message} old={index < range.shown.length - ALWAYS_LAID_OUT} />
            {chat.gapsAfter.has(message.id) && index < range.shown.length - 1 ? (
              <p
                role="separator"
                aria-label={GAP_TEXT}
                className="mb-3 border-y border-amber-300/20 py-1 text-center text-xs text-amber-300/90"
              >
                {GAP_TEXT}
              </p>
            ) : null}
          </Fragment>
        ))}
        <div ref={endMarker} />
      </div>
      <div className="border-t border-tarvo-border p-4">
        <div className="flex gap-2">
          <input
            className="tarvo-input flex-1"
            placeholder="Message…"
            value={chat.inputText}
            onChange={(event) => chat.changeInput(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <button
            type="button"
            className="tarvo-btn-primary shrink-0"
            disabled={chat.sending}
            onClick={() => void chat.send()}
          >
            Send
          </button>
        </div>
      </div>
    </div>
  );
}
