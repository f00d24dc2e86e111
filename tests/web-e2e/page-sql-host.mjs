// A stand-in for the desktop host inside a Chromium page: the bridge globals answering the SQL and path
// commands over SQLite compiled to WebAssembly (sql.js, from the web UI's own dependencies), so the local
// message store runs in browser tests as it does in the window. The database lives as long as the page.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const SQL_ASM = path.resolve(here, "../../web/node_modules/sql.js/dist/sql-wasm-inline.js");

export const PAGE_DATA_DIR = "/home/tester/.local/share/com.tarvosoft.app";

function installHost(initSqlJs, dataDir) {
  const engine = initSqlJs();
  const files = new Map();
  const run = (db, query, values) => {
    const statement = db.prepare(query);
    try {
      statement.bind(values ?? []);
      const rows = [];
      while (statement.step()) rows.push(statement.getAsObject());
      return rows;
    } finally {
      statement.free();
    }
  };
  let callbacks = 0;
  const calls = [];
  window.__pageSqlHost = {
    calls,
    /** Runs a select on the one open database, past the bridge. */
    query(query, values = []) {
      const db = files.values().next().value;
      return db ? run(db, query, values) : null;
    },
  };
  window.__TARVO_DESKTOP__ = true;
  window.__TARVO__ = {
    async invoke(cmd, args = {}) {
      calls.push(cmd);
      switch (cmd) {
        case "plugin:path|resolve_directory":
          return dataDir;
        case "plugin:path|join":
          return args.paths.join("/");
        case "plugin:sql|load": {
          const SQL = await engine;
          if (!files.has(args.db)) files.set(args.db, new SQL.Database());
          return args.db;
        }
        case "plugin:sql|execute":
        case "plugin:sql|select": {
          const db = files.get(args.db);
          // The host rejects with a plain text, never an Error object.
          if (!db) throw `database ${args.db} is not loaded`;
          try {
            const rows = run(db, args.query, args.values);
            return cmd === "plugin:sql|select" ? rows : [db.getRowsModified(), 0];
          } catch (err) {
            throw String(err?.message ?? err);
          }
        }
        case "plugin:window|is_maximized":
          return false;
        case "plugin:app|version":
          return "0.2.8";
        default:
          return null;
      }
    },
    transformCallback() {
      callbacks += 1;
      return callbacks;
    },
    unregisterCallback() {},
  };
}

/** Installs the stand-in host for every later load of the page, then reloads it. */
export async function installPageSqlHost(page) {
  const engine = await readFile(SQL_ASM, "utf8");
  await page.addInitScript({ content: `${engine}\n;(${installHost.toString()})(initSqlJs, ${JSON.stringify(PAGE_DATA_DIR)});` });
  await page.reload();
}

/** Rows of the page's local database for a select. */
export function pageSql(page, query, values = []) {
  return page.evaluate(([q, v]) => window.__pageSqlHost.query(q, v), [query, values]);
}
