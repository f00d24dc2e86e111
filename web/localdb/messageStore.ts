// Per-channel copies of seen messages, the unsent draft and the read mark. Every operation takes the
// handle when it starts and, without one, ends at once: it never waits for the database to open.
import type { Message, SqlRowLists, SqlValue } from "../api";
import { nowIso } from "./clock";
import { getLocalDb } from "./localDb";

const MESSAGE_COLUMNS = 7;

function cacheStatement(rowCount: number): string {
  const row = `(${Array(MESSAGE_COLUMNS).fill("?").join(", ")})`;
  return `INSERT INTO message_cache (id, channel_id, user_id, user_login, body, created_at, cached_at)
    VALUES ${Array(rowCount).fill(row).join(", ")}
    ON CONFLICT(channel_id, id) DO UPDATE SET
    user_id = excluded.user_id,
    user_login = excluded.user_login,
    body = excluded.body,
    created_at = excluded.created_at,
    cached_at = excluded.cached_at`;
}

// Rows per statement: 3,500 bound values, far under SQLite's default limit of 32,766 (and one bridge
// call per 500 messages instead of one per message). Rows repeating an id inside one statement are
// applied in order, as separate statements would be: the last one wins.
export const CACHE_BATCH_ROWS = 500;
const CACHE_ONE = cacheStatement(1);

const LOAD_CACHED = `SELECT id, channel_id, user_id, user_login, body, created_at
    FROM message_cache WHERE channel_id = ? ORDER BY created_at ASC`;

// Newest first, ties on the time broken by the id, so consecutive pages neither skip nor repeat a row.
const LOAD_NEWEST = `SELECT id, channel_id, user_id, user_login, body, created_at
    FROM message_cache WHERE channel_id = ? ORDER BY created_at DESC, id DESC LIMIT ?`;
const LOAD_OLDER = `SELECT id, channel_id, user_id, user_login, body, created_at
    FROM message_cache WHERE channel_id = ? AND (created_at < ? OR (created_at = ? AND id < ?))
    ORDER BY created_at DESC, id DESC LIMIT ?`;

const MARK_GAP = `INSERT INTO message_gaps (channel_id, after_id, marked_at) VALUES (?, ?, ?)
    ON CONFLICT(channel_id, after_id) DO NOTHING`;

// The newest cached message older than the given one, unless that one is cached already (then whatever
// lies between the two was judged when it was).
const MARK_GAP_BEFORE = `INSERT OR IGNORE INTO message_gaps (channel_id, after_id, marked_at)
    SELECT channel_id, id, ? FROM message_cache
    WHERE channel_id = ? AND (created_at < ? OR (created_at = ? AND id < ?))
    AND NOT EXISTS (SELECT 1 FROM message_cache WHERE channel_id = ? AND id = ?)
    ORDER BY created_at DESC, id DESC LIMIT 1`;

const SAVE_DRAFT = `INSERT INTO drafts (channel_id, body, updated_at) VALUES (?, ?, ?)
    ON CONFLICT(channel_id) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at`;

const MARK_READ = `INSERT INTO read_state (channel_id, last_read_message_id, updated_at) VALUES (?, ?, ?)
    ON CONFLICT(channel_id) DO UPDATE SET
    last_read_message_id = excluded.last_read_message_id,
    updated_at = excluded.updated_at`;

function valueOf(value: unknown): SqlValue {
  return value === undefined ? null : (value as SqlValue);
}

function rowValues(channelId: number, message: Message, cachedAt: string): SqlValue[] {
  return [
    valueOf(message.id),
    channelId,
    valueOf(message.user_id),
    valueOf(message.user_login),
    valueOf(message.body),
    valueOf(message.created_at),
    cachedAt,
  ];
}

/**
 * Caches the messages under the given channel, up to CACHE_BATCH_ROWS per statement. A batch the
 * database refuses (one statement is all or nothing) is written again one row at a time, skipping the
 * rows it refuses, so the rest of the list is still kept; the first refusal is answered once all were
 * tried.
 */
export async function cacheMessages(channelId: number, messages: readonly Message[]): Promise<void> {
  const db = getLocalDb();
  if (db === null || messages.length === 0) return;
  const cachedAt = nowIso();
  let firstFailure: { reason: unknown } | null = null;
  for (let start = 0; start < messages.length; start += CACHE_BATCH_ROWS) {
    const batch = messages.slice(start, start + CACHE_BATCH_ROWS);
    try {
      await db.execute(
        cacheStatement(batch.length),
        batch.flatMap((message) => rowValues(channelId, message, cachedAt)),
      );
      continue;
    } catch (reason) {
      if (batch.length === 1) {
        firstFailure ??= { reason };
        continue;
      }
    }
    for (const message of batch) {
      try {
        await db.execute(CACHE_ONE, rowValues(channelId, message, cachedAt));
      } catch (reason) {
        firstFailure ??= { reason };
      }
    }
  }
  if (firstFailure !== null) throw firstFailure.reason;
}

type Column = "id" | "channel_id" | "user_id" | "user_login" | "body" | "created_at";
const CACHED_COLUMNS: readonly Column[] = ["id", "channel_id", "user_id", "user_login", "body", "created_at"];

// The rows come as lists under the column names given once (a read of thousands of rows costs the
// host and the page far less so); each message is read by the columns' positions.
function messagesOf({ columns, rows }: SqlRowLists): Message[] {
  const [id, channel, user, login, body, created] = CACHED_COLUMNS.map((name) => columns.indexOf(name));
  return rows.map((row) => {
    const userId = row[user];
    const userLogin = row[login];
    return {
      id: Number(row[id]),
      channel_id: Number(row[channel]),
      user_id: userId === null || userId === undefined ? 0 : Number(userId),
      user_login: userLogin === null || userLogin === undefined ? "" : String(userLogin),
      body: String(row[body]),
      created_at: String(row[created]),
    };
  });
}

/** Every cached message of the channel, oldest first. */
export async function loadCachedMessages(channelId: number): Promise<Message[]> {
  const db = getLocalDb();
  if (db === null) return [];
  return messagesOf(await db.selectLists(LOAD_CACHED, [channelId]));
}

/**
 * Up to `limit` cached messages of the channel, oldest first: the newest ones, or, given the oldest
 * message on show, the newest of those before it. A channel opens from its newest rows without reading
 * the whole cache; the reader scrolling up reads the rest a page at a time.
 */
export async function loadCachedPage(channelId: number, limit: number, before?: Message): Promise<Message[]> {
  const db = getLocalDb();
  if (db === null) return [];
  const answer =
    before === undefined
      ? await db.selectLists(LOAD_NEWEST, [channelId, limit])
      : await db.selectLists(LOAD_OLDER, [channelId, before.created_at, before.created_at, before.id, limit]);
  return messagesOf(answer).reverse();
}

/**
 * Notes that messages posted after the given one may be missing from the channel's cache: whatever is
 * cached after it was not fetched together with it, so the offline view must not read the two as whole.
 */
export async function markCacheGap(channelId: number, afterId: number): Promise<void> {
  const db = getLocalDb();
  if (db === null) return;
  await db.execute(MARK_GAP, [channelId, afterId, nowIso()]);
}

/**
 * Notes, before a run of messages that begins with `first` is cached, that messages may be missing
 * between it and the newest older message the cache holds (when it does not hold `first` yet): the run
 * did not reach back to what was cached before.
 */
export async function markCacheGapBefore(channelId: number, first: Message): Promise<void> {
  const db = getLocalDb();
  if (db === null) return;
  const { created_at: createdAt, id } = first;
  await db.execute(MARK_GAP_BEFORE, [nowIso(), channelId, createdAt, createdAt, id, channelId, id]);
}

/** The channel's cache is whole again after each of the given messages. */
export async function closeCacheGaps(channelId: number, afterIds: readonly number[]): Promise<void> {
  const db = getLocalDb();
  if (db === null || afterIds.length === 0) return;
  await db.execute(
    `DELETE FROM message_gaps WHERE channel_id = ? AND after_id IN (${afterIds.map(() => "?").join(", ")})`,
    [channelId, ...afterIds],
  );
}

/** The ids of the channel's cached messages after which messages may be missing. */
export async function loadCacheGaps(channelId: number): Promise<number[]> {
  const db = getLocalDb();
  if (db === null) return [];
  const { rows } = await db.selectLists("SELECT after_id FROM message_gaps WHERE channel_id = ?", [channelId]);
  return rows.map((row) => Number(row[0]));
}

/** Keeps the text as typed; an empty or blank text removes the channel's draft. */
export async function saveDraft(channelId: number, text: string): Promise<void> {
  const db = getLocalDb();
  if (db === null) return;
  if (text.trim() === "") {
    await db.execute("DELETE FROM drafts WHERE channel_id = ?", [channelId]);
    return;
  }
  await db.execute(SAVE_DRAFT, [channelId, text, nowIso()]);
}

export async function loadDraft(channelId: number): Promise<string | null> {
  const db = getLocalDb();
  if (db === null) return null;
  const rows = await db.select<{ body: unknown }>("SELECT body FROM drafts WHERE channel_id = ?", [channelId]);
  return rows.length > 0 ? String(rows[0].body) : null;
}

/** Replaces the channel's read mark, also with a smaller id. */
export async function markRead(channelId: number, messageId: number): Promise<void> {
  const db = getLocalDb();
  if (db === null) return;
  await db.execute(MARK_READ, [channelId, messageId, nowIso()]);
}
