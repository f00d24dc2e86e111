// A bounded, seeded fuzz run of the bridge from the local page: the host must stay up, and every
// call must settle with an answer or with one of the texts the host gives.

import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { OWN_COMMANDS, grantedKeys } from "./granted-keys.mjs";
import { hostPid, isAlive } from "./processes.mjs";
import { DISRUPTIVE, FUZZ } from "./fuzz-calls.mjs";
import { appForSuite } from "./suite-app.mjs";
import { PROGRAM_VERSION } from "../program-version.mjs";

const SEED = 0x7a12c0de;
const CALLS = 400;

describe("bridge fuzz run", { timeout: 600_000 }, () => {
  let app;
  appForSuite({}, (started) => ({ app } = started));

  test(`${CALLS} seeded calls settle with answers or the host's texts`, { timeout: 540_000 }, async (t) => {
    const dbFile = path.join(app.dataDir, "fuzz.db");
    const db = `sqlite:${dbFile}`;
    for (const [cmd, args] of [
      ["plugin:sql|load", { db }],
      ["plugin:sql|execute", { db, query: "CREATE TABLE t (v)", values: [] }],
    ]) {
      const r = await app.invoke(cmd, args);
      assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    }
    const host = hostPid(app);
    assert.ok(host, "host process found");
    const nowhere = path.join(app.home.root, "nowhere") + path.sep;
    const homeBefore = readdirSync(app.home.root).sort();

    const result = await app.session.executeAsync(
      FUZZ,
      [SEED, CALLS, [...grantedKeys], OWN_COMMANDS, [...DISRUPTIVE], db, nowhere, 3 * 1024 * 1024],
      500_000,
    );
    assert.deepEqual(result.problems, [], JSON.stringify(result, null, 1));
    assert.equal(result.stats.resolved + result.stats.rejected, CALLS);

    assert.ok(isAlive(host), "the host is still running");
    assert.equal(hostPid(app), host, "and it is the same process");
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: PROGRAM_VERSION });
    assert.equal(existsSync(nowhere), false);
    // The program runs in its throwaway home: a relative path the run wrote would show up there.
    assert.deepEqual(readdirSync(app.home.root).sort(), homeBefore);
    t.diagnostic(JSON.stringify(result.stats));
  });

  // Values nested this deep once overflowed the host's stack while it copied them.
  test("arguments nested past the bound are refused and the host still answers", { timeout: 120_000 }, async (t) => {
    const host = hostPid(app);
    const db = `sqlite:${path.join(app.dataDir, "fuzz.db")}`;
    const refusal = "invalid args: the arguments are nested deeper than 128 levels";
    assert.equal((await app.invoke("plugin:sql|load", { db })).ok, true);
    const outcome = await app.session.executeAsync(
      `const [db, done] = arguments;
       const nest = (depth, wrap) => { let v = 0; for (let i = 0; i < depth; i++) v = wrap(v); return v; };
       // As deep as the engine can write out as JSON text at all (the host once fell at about 58,750).
       const deepest = (wrap) => [60000, 30000, 15000, 8000, 4000].find((n) => {
         try { JSON.stringify(nest(n, wrap)); return true; } catch { return false; }
       });
       const arrays = deepest((v) => [v]);
       const objects = deepest((v) => ({ k: v }));
       const calls = [
         ['plugin:sql|select', { db, query: 'SELECT ? AS v', values: [nest(arrays, (v) => [v])] }],
         ['plugin:event|emit', { event: 'deep', payload: nest(objects, (v) => ({ k: v })) }],
         ['plugin:sql|select', { db, query: 'SELECT ? AS v', values: [nest(126, (v) => [v])] }],
         ['plugin:event|emit', { event: 'deep', payload: nest(128, (v) => ({ k: v })) }],
       ];
       const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
       // From a fresh stack: the engine's own writer of JSON text needs most of it for such a value.
       setTimeout(() => Promise.all(calls.map(([name, args]) => settle(window.__TARVO__.invoke(name, args))))
         .then((answers) => done({ arrays, objects, answers })), 0);`,
      [db],
      90_000,
    );
    const { arrays, objects, answers } = outcome;
    assert.ok(arrays >= 4000 && objects >= 4000, `values far past the bound reach the host (${arrays}, ${objects})`);
    assert.deepEqual(answers.slice(0, 2), [
      { ok: false, error: refusal },
      { ok: false, error: refusal },
    ]);
    // At the bound itself the call goes through: the arguments object and the list of values are two of
    // the 128 levels; a list or an object is stored as its JSON text.
    assert.deepEqual(answers[2], { ok: true, value: [{ v: "[".repeat(126) + "0" + "]".repeat(126) }] });
    assert.deepEqual(answers[3], { ok: false, error: refusal }, "one level past it is refused");
    assert.ok(isAlive(host), "the host is still running");
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: PROGRAM_VERSION });
    t.diagnostic(`deepest values sent: ${arrays} lists, ${objects} objects`);
  });

  // The page's own client writes the arguments itself and hands the bridge the text; the host reads that
  // text as it reads any: one cut short at a NUL byte must not pass for the JSON before it.
  test("arguments handed over as text are read whole or refused", { timeout: 60_000 }, async () => {
    const db = `sqlite:${path.join(app.dataDir, "fuzz.db")}`;
    assert.equal((await app.invoke("plugin:sql|load", { db })).ok, true);
    const notJson = { ok: false, error: "invalid args: the arguments are not JSON" };
    const answers = await app.session.executeAsync(
      `const [db, done] = arguments;
       const select = (value) => JSON.stringify({ db, query: 'SELECT ? AS v', values: [value] });
       const calls = [
         ['plugin:sql|select', select('\\u00e9\\u{1F600}')],
         ['plugin:sql|select', select('a') + '\\u0000junk'],
         ['plugin:sql|select', select('x').replace('x', String.fromCharCode(0xd83d))],
         ['plugin:sql|select', 'not json'],
         ['plugin:app|version'],
       ];
       const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
       Promise.all(calls.map((call) => settle(window.__TARVO__.invokeJson(...call)))).then(done);`,
      [db],
      30_000,
    );
    assert.deepEqual(answers, [
      { ok: true, value: [{ v: "\u00e9\u{1F600}" }] },
      notJson,
      notJson,
      notJson,
      { ok: true, value: PROGRAM_VERSION },
    ]);
  });

  // A command name must reach the access check whole: carried as a C string, a NUL byte inside
  // it would cut the name short and run the command named before it.
  test("a name with a NUL byte is not taken for the name before it", { timeout: 60_000 }, async () => {
    for (const [name, text] of [
      ["plugin:app|version\u0000", "Command plugin:app|version\u0000 not allowed by ACL"],
      ["updater_configured\u0000x", "Command updater_configured\u0000x not found"],
      ["\u0000read_catalog", "Command \u0000read_catalog not found"],
    ]) {
      assert.deepEqual(await app.invoke(name, {}), { ok: false, error: text }, JSON.stringify(name));
    }
  });
});
