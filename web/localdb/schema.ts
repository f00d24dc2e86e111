// The local file's tables. Every statement only creates what is missing, so the whole text can run
// again on an existing file; no statement holds a ";" of its own.
export const LOCAL_DB_SCHEMA = `CREATE TABLE IF NOT EXISTS user_settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS message_cache (
  id INTEGER NOT NULL,
  channel_id INTEGER NOT NULL,
  user_id INTEGER,
  user_login TEXT,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  cached_at TEXT NOT NULL,
  PRIMARY KEY (channel_id, id)
);

CREATE TABLE IF NOT EXISTS message_gaps (
  channel_id INTEGER NOT NULL,
  after_id INTEGER NOT NULL,
  marked_at TEXT NOT NULL,
  PRIMARY KEY (channel_id, after_id)
);

CREATE TABLE IF NOT EXISTS drafts (
  channel_id INTEGER PRIMARY KEY NOT NULL,
  body TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS read_state (
  channel_id INTEGER PRIMARY KEY NOT NULL,
  last_read_message_id INTEGER,
  updated_at TEXT NOT NULL
);
`;

export function schemaStatements(schema: string = LOCAL_DB_SCHEMA): string[] {
  return schema
    .split(";")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

/** A row of user_settings. */
export interface UserSetting {
  key: string;
  value: string;
  updated_at: string;
}

/**
 * A row of message_gaps: messages of the channel posted after the cached message `after_id` may be
 * missing from the cache (up to the next cached one).
 */
export interface MessageGap {
  channel_id: number;
  after_id: number;
  marked_at: string;
}

/** A row of drafts: the unsent text of one channel's message box. */
export interface Draft {
  channel_id: number;
  body: string;
  updated_at: string;
}

/** A row of read_state: the read mark of one channel. */
export interface ReadState {
  channel_id: number;
  last_read_message_id: number | null;
  updated_at: string;
}
