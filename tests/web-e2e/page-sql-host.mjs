// A stand-in for the desktop host inside a Chromium page: the bridge globals answering the SQL and path
// commands through the command table the unit tests' host fake uses too, over SQLite compiled to
// WebAssembly (sql.js, from the web UI's own dependencies), so the local message store runs in browser
// tests as it does in the window. The database lives as long as the page.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { appStarted } from "./harness.mjs";
import { createSqlHostCommands } from "../../web/localdb/testing/sqlHostCommands.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const SQL_ASM = path.resolve(here, "../../web/node_modules/sql.js/dist/sql-wasm-inline.js");
const WEB_PACKAGE = path.resolve(here, "../../web/package.json");

export const PAGE_DATA_DIR = "/home/tester/.local/share/com.tarvosoft.app";

function installHost(initSqlJs, createSqlHostCommands, dataDir, version) {
  const host = createSqlHostCommands(initSqlJs(), dataDir);
  let callbacks = 0;
  const calls = [];
  window.__pageSqlHost = {
    calls,
    /** Runs a select on the one open database, past the bridge. */
    query(query, values = []) {
      const db = host.files.keys().next().value;
      return db === undefined ? null : host.answer("plugin:sql|select", { db, query, values });
    },
  };
  window.__TARVO_DESKTOP__ = true;
  window.__TARVO__ = {
    async invoke(cmd, args = {}) {
      calls.push(cmd);
      if (host.has(cmd)) return host.answer(cmd, args);
      switch (cmd) {
        case "plugin:window|is_maximized":
          return false;
        case "plugin:app|version":
          return version;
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
  // The host reports the version the web package declares.
  const { version } = JSON.parse(await readFile(WEB_PACKAGE, "utf8"));
  const script = [
    engine,
    createSqlHostCommands.toString(),
    `(${installHost.toString()})(initSqlJs, createSqlHostCommands, ${JSON.stringify(PAGE_DATA_DIR)}, ${JSON.stringify(version)});`,
  ];
  await page.addInitScript({ content: script.join("\n;") });
  await page.reload();
  await appStarted(page);
}

/** Rows of the page's local database for a select. */
export function pageSql(page, query, values = []) {
  return page.evaluate(([q, v]) => window.__pageSqlHost.query(q, v), [query, values]);
}
