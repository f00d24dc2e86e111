// The web UI's local SQLite file, opened once per page life through the host's SQL facility and never
// closed. Outside the desktop host there is none: reads answer nothing and writes do nothing.
import { appDataDir, isDesktop, joinPath, SqlDatabase } from "../api";
import { schemaStatements } from "./schema";

export type LocalDb = SqlDatabase;

export type StartupPage = "home" | "messenger";

export const LOCAL_DB_FILE = "tarvo-local.db";

let handle: LocalDb | null = null;
// The handle is published before the schema runs. When a schema statement fails the handle stays, and
// this flag makes the next open run the (idempotent) schema again instead of reporting success over a
// file with tables missing.
let schemaComplete = false;

async function runSchema(db: LocalDb): Promise<void> {
  for (const statement of schemaStatements()) {
    await db.execute(statement, []);
  }
  schemaComplete = true;
}

/**
 * Opens the local database: resolves at once outside the desktop host or when it is already open,
 * otherwise after the load and the schema. Rejects with the host's error text.
 */
export async function initLocalDb(): Promise<void> {
  if (!isDesktop()) return;
  if (handle === null) {
    const dir = await appDataDir();
    const path = await joinPath(dir, LOCAL_DB_FILE);
    handle = await SqlDatabase.load(`sqlite:${path}`);
  }
  if (!schemaComplete) await runSchema(handle);
}

export function getLocalDb(): LocalDb | null {
  return handle;
}

export async function readSetting(key: string): Promise<string | null> {
  const db = getLocalDb();
  if (db === null) return null;
  const rows = await db.select<{ value: unknown }>("SELECT value FROM user_settings WHERE key = ?", [key]);
  return rows.length > 0 ? String(rows[0].value) : null;
}

export async function readStartupPage(): Promise<StartupPage> {
  const value = await readSetting("startup_page");
  return value === "messenger" ? "messenger" : "home";
}
