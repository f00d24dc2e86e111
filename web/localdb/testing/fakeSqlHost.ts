// A stand-in for the desktop host in unit tests: the bridge globals over the shared sql.js command
// table, with a log of every command and a way to make one command fail the way the host does (a
// plain text).
import initSqlJs, { type Database, type SqlJsStatic, type SqlValue } from "sql.js";
import { createSqlHostCommands } from "./sqlHostCommands.js";
import { fileURLToPath } from "node:url";
import path from "node:path";

let engine: Promise<SqlJsStatic> | null = null;

function sqlEngine(): Promise<SqlJsStatic> {
  const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../node_modules/sql.js/dist");
  engine ??= initSqlJs({ locateFile: (file: string) => path.join(dist, file) });
  return engine;
}

export const FAKE_DATA_DIR = "/home/user/.local/share/com.tarvosoft.app";

export interface HostCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeSqlHost {
  calls: HostCall[];
  /** The database files, kept across page loads (module resets) like files on disk. */
  files: Map<string, Database>;
  /** Makes the next commands matching the test fail with the given text. */
  failWhen(test: (call: HostCall) => boolean, text: string, times?: number): void;
  /** Runs SQL straight on a file, past the bridge. */
  query(file: string, sql: string): Record<string, unknown>[];
  uninstall(): void;
}

function rowsOf(db: Database, sql: string, values: SqlValue[]): Record<string, unknown>[] {
  const statement = db.prepare(sql);
  try {
    statement.bind(values);
    const rows: Record<string, unknown>[] = [];
    while (statement.step()) rows.push(statement.getAsObject());
    return rows;
  } finally {
    statement.free();
  }
}

export async function installFakeSqlHost(files: Map<string, Database> = new Map()): Promise<FakeSqlHost> {
  const SQL = await sqlEngine();
  const calls: HostCall[] = [];
  const failures: Array<{ test: (call: HostCall) => boolean; text: string; times: number }> = [];

  const host = createSqlHostCommands(SQL, FAKE_DATA_DIR, files);
  const answer = (call: HostCall): Promise<unknown> => {
    // What the table does not answer, the host's access check refuses.
    if (!host.has(call.cmd)) throw `command ${call.cmd} not allowed`;
    return host.answer(call.cmd, call.args);
  };

  window.__TARVO_DESKTOP__ = true;
  window.__TARVO__ = {
    invoke: async (cmd, args = {}) => {
      const call = { cmd, args };
      calls.push(call);
      await Promise.resolve();
      // The host reads the arguments as UTF-8 JSON, which half of a surrogate pair cannot be.
      if (/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(JSON.stringify(args))) {
        throw "invalid args: the arguments are not JSON";
      }
      const failure = failures.find((f) => f.times > 0 && f.test(call));
      if (failure) {
        failure.times -= 1;
        throw failure.text;
      }
      return answer(call);
    },
    transformCallback: () => 0,
    unregisterCallback: () => undefined,
  };

  return {
    calls,
    files,
    failWhen(test, text, times = 1) {
      failures.push({ test, text, times });
    },
    query(file, sql) {
      const db = files.get(file);
      if (!db) throw new Error(`no file ${file}`);
      return rowsOf(db, sql, []);
    },
    uninstall() {
      delete window.__TARVO_DESKTOP__;
      delete window.__TARVO__;
    },
  };
}
