// Kills the program while its page writes to the local database, N times, and checks what is
// left: SQLite's integrity check after every kill, and every row whose write the page had seen
// answered is still there.
//
//   node bench/durability.mjs [--rounds 16] [--seed 1]
//
// Rounds take turns: an even round kills the host (SIGKILL), an odd one the web process (SIGKILL),
// both while writes are under way. Every round starts the window again on the same data folder.
// Each write is one call of two statements (a row and its twin in a second table), so a torn call
// would show as a row without its twin.

import { readdirSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";

import { freshHome, launchApp, runTool, startDisplay, waitFor } from "../tests/e2e/harness.mjs";
import { hostPid, isAlive } from "../tests/e2e/processes.mjs";

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const ROUNDS = option("rounds", 16);
let seed = option("seed", 1) >>> 0;
const random = () => {
  seed = (seed * 1664525 + 1013904223) >>> 0;
  return seed / 4294967296;
};

function webProcess(host) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = readFileSync(`/proc/${entry}/stat`, "utf8");
      const comm = text.slice(text.indexOf("(") + 1, text.lastIndexOf(")"));
      const ppid = Number(text.slice(text.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === host && comm.startsWith("WebKitWebProces")) return Number(entry);
    } catch {
      /* gone */
    }
  }
  return undefined;
}

async function sql(file, query) {
  const { stdout } = await runTool("sqlite3", [file, query]);
  return stdout.trim();
}

// Writes until stopped; window.__acked is the last number whose call was answered.
const WRITER = `
const [db, round] = arguments;
window.__acked = 0;
(async () => {
  for (let n = 1; ; n++) {
    await window.__TARVO__.invoke('plugin:sql|execute', {
      db,
      query: 'INSERT INTO durability (round, n, body) VALUES (?, ?, ?); INSERT INTO durability_twin (round, n) VALUES (?, ?)',
      values: [round, n, 'x'.repeat(64 + (n % 512)), round, n],
    });
    window.__acked = n;
  }
})();
`;

const display = await startDisplay();
const home = freshHome("tarvo-durability-");
const file = path.join(home.env.XDG_DATA_HOME, "com.tarvosoft.app", "tarvo-local.db");
const results = [];
try {
  for (let round = 1; round <= ROUNDS; round++) {
    const app = await launchApp(display, { home });
    const db = `sqlite:${file}`;
    try {
      for (const query of [
        "CREATE TABLE IF NOT EXISTS durability (round INTEGER, n INTEGER, body TEXT, PRIMARY KEY (round, n))",
        "CREATE TABLE IF NOT EXISTS durability_twin (round INTEGER, n INTEGER, PRIMARY KEY (round, n))",
      ]) {
        const r =
          (await app.invoke("plugin:sql|load", { db })).ok &&
          (await app.invoke("plugin:sql|execute", { db, query, values: [] }));
        if (!r?.ok) throw new Error(`set-up failed: ${JSON.stringify(r)}`);
      }
      const host = hostPid(app);
      await app.session.executeSync(WRITER, [db, round]);
      const target = 100 + Math.floor(random() * 900);
      await waitFor(async () => (await app.session.executeSync("return window.__acked;")) >= target, {
        what: `${target} writes`,
        timeoutMs: 60_000,
        intervalMs: 5,
      });
      const acked = await app.session.executeSync("return window.__acked;");
      const victim = round % 2 === 0 ? host : webProcess(host);
      process.kill(victim, "SIGKILL");
      await waitFor(() => !isAlive(victim), { what: "the killed process to end" });
      const what = victim === host ? "host" : "web process";
      await app.stop();
      const integrity = await sql(file, "PRAGMA integrity_check");
      const kept = Number(await sql(file, `SELECT count(*) FROM durability WHERE round = ${round} AND n <= ${acked}`));
      const torn = Number(
        await sql(
          file,
          `SELECT (SELECT count(*) FROM durability d WHERE round = ${round} AND NOT EXISTS
             (SELECT 1 FROM durability_twin t WHERE t.round = d.round AND t.n = d.n)) +
           (SELECT count(*) FROM durability_twin t WHERE round = ${round} AND NOT EXISTS
             (SELECT 1 FROM durability d WHERE d.round = t.round AND d.n = t.n))`,
        ),
      );
      results.push({ round, killed: what, acked, lost: acked - kept, torn, integrity });
      console.log(
        `round ${String(round).padStart(2)}: killed the ${what.padEnd(11)} after ${acked} answered writes; ` +
          `integrity_check: ${integrity}; rows lost: ${acked - kept}; torn calls: ${torn}`,
      );
    } catch (e) {
      await app.stop();
      throw e;
    }
  }
  const lost = results.reduce((sum, r) => sum + r.lost, 0);
  const torn = results.reduce((sum, r) => sum + r.torn, 0);
  const bad = results.filter((r) => r.integrity !== "ok").length;
  console.log(`rounds: ${results.length}; integrity_check not ok: ${bad}; rows lost: ${lost}; torn calls: ${torn}`);
} finally {
  await display.stop();
  rmSync(home.root, { recursive: true, force: true });
}
