// A bounded, seeded fuzz run of the bridge from the local page: the host must stay up, and every
// call must settle with an answer or with one of the texts the host gives.

import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { OWN_COMMANDS, grantedKeys } from './granted-keys.mjs';
import { hostPid, isAlive } from './processes.mjs';
import { appForSuite } from './suite-app.mjs';

const SEED = 0x7a12c0de;
const CALLS = 400;

// Granted commands that would end the program, close or move the window, reach the network or
// open tools; the fuzz run leaves them out so that what it checks stays the same from run to run.
const DISRUPTIVE = new Set([
  'plugin:process|restart',
  'plugin:window|close',
  'plugin:window|minimize',
  'plugin:window|toggle_maximize',
  'plugin:window|internal_toggle_maximize',
  'plugin:window|start_dragging',
  'plugin:webview|internal_toggle_devtools',
  'plugin:updater|check',
  'plugin:updater|download',
  'plugin:updater|download_and_install',
  'plugin:updater|install',
  'plugin:menu|popup',
  'plugin:sql|load',
  'check_for_update',
]);

const FUZZ = `
const [seed, count, granted, own, disruptive, safeDb, nowhere, done] = arguments;
const grantedSet = new Set(granted);
let s = seed >>> 0;
const rnd = () => {
  s = (s + 0x6d2b79f5) >>> 0;
  let t = s;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const int = (n) => Math.floor(rnd() * n);
const pick = (list) => list[int(list.length)];
const ALPHABET = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-|:/. \\u00e9\\u0416\\u{1F4DD}\\u0000"\\\\';
const chars = [...ALPHABET];
const smallString = () => Array.from({ length: int(24) }, () => pick(chars)).join('');
const bigString = () => {
  const size = 1 + int(3 * 1024 * 1024);
  const unit = smallString() || 'x';
  return unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
};
const deep = () => {
  const depth = 200 + int(4800);
  let v = pick([0, 'leaf', null, {}]);
  for (let i = 0; i < depth; i++) v = rnd() < 0.5 ? [v] : { k: v };
  return v;
};
const value = (depth = 0) => {
  const r = rnd();
  if (r < 0.12) return null;
  if (r < 0.2) return rnd() < 0.5;
  if (r < 0.32) return pick([0, -1, 1, 14, 2 ** 31, -(2 ** 53), 1.5, -0.0, 1e308, int(100)]);
  if (r < 0.55) return smallString();
  if (r < 0.58) return bigString();
  if (r < 0.6) return deep();
  if (depth > 3) return smallString();
  if (r < 0.8) return Array.from({ length: int(5) }, () => value(depth + 1));
  const o = {};
  for (let i = int(5); i > 0; i--) o[pick(KEYS)] = value(depth + 1);
  return o;
};
const KEYS = ['label', 'db', 'query', 'values', 'path', 'paths', 'directory', 'event', 'payload', 'target',
  'handler', 'eventId', 'program', 'args', 'options', 'code', 'rid', 'id', 'x', 'y', smallString()];
const argsFor = (name) => {
  const r = rnd();
  if (r < 0.08) return pick([null, 5, 'text', [1, 2], true]);
  if (r < 0.15) return {};
  const o = {};
  for (let i = 1 + int(4); i > 0; i--) o[pick(KEYS)] = value();
  if (name.startsWith('plugin:window|') && rnd() < 0.6) o.label = 'main';
  if (name.startsWith('plugin:sql|')) {
    if (rnd() < 0.5) o.db = safeDb;
    else if (typeof o.db === 'string' && o.db.startsWith('sqlite:')) o.db = 'x' + o.db;
    if (rnd() < 0.5) o.query = pick(['SELECT ? AS v', 'SELECT * FROM t', 'INSERT INTO t (v) VALUES (?)',
      'SELECT ?, ?, ?', smallString(), 'DROP TABLE', 'SELECT zeroblob(?)']);
    if (rnd() < 0.5) o.values = Array.from({ length: int(4) }, () => value(2));
  }
  // Only paths under a folder that does not exist: a random word could name a real program.
  if (name === 'launch_app') {
    o.path = rnd() < 0.6 ? nowhere + smallString().replace(/[\\/\\0]/g, '')
      : pick([null, 5, [], {}, true, nowhere + 'x'.repeat(70000)]);
  }
  return o;
};
const mutate = (name) => {
  const i = int(name.length + 1);
  switch (int(5)) {
    case 0: return name.slice(0, i) + name.charAt(i).toUpperCase() + name.slice(i + 1);
    case 1: return name.slice(0, i) + name.slice(i + 1);
    case 2: return name.slice(0, i) + pick(chars) + name.slice(i);
    case 3: return name + pick([' ', '|', '|x', '\\t', '\\u0000']);
    default: return pick([' ', '', 'x']) + name;
  }
};
const safeOwn = ['read_catalog', 'updater_configured', 'download_pending_update', 'install_pending_update', 'launch_app'];
const grantedSafe = granted.filter((k) => !disruptive.includes(k));
const nameFor = () => {
  const r = rnd();
  if (r < 0.1) return pick(safeOwn);
  if (r < 0.2) return mutate(pick(own));
  if (r < 0.3) return rnd() < 0.05 ? 'n'.repeat(65536) : smallString();
  if (r < 0.45) return pick(['plugin:', 'plugin:|', 'plugin:||', 'plugin:sql', 'plugin:sql|', 'plugin:|select',
    'plugin', 'plugin:sql|select|x', 'PLUGIN:sql|select', 'plugin:' + smallString(), 'plugin:' + smallString() + '|' + smallString(),
    'plugin:process|exit', 'plugin:shell|open', 'plugin:window|set_title', 'plugin:fs|write_file']);
  if (r < 0.6) return mutate(pick(granted));
  return pick(grantedSafe);
};
const safeName = () => { const n = nameFor(); return disruptive.includes(n) ? n + ' ' : n; };
const depthOf = (root) => {
  let deepest = 0;
  const stack = [[root, 0]];
  while (stack.length) {
    const [v, d] = stack.pop();
    if (v === null || typeof v !== 'object') continue;
    deepest = Math.max(deepest, d + 1);
    for (const k of Object.keys(v)) stack.push([v[k], d + 1]);
  }
  return deepest;
};
const tooDeep = 'invalid args: the arguments are nested deeper than 128 levels';
const allowedFailure = (name, error, args) => {
  if (depthOf(args) > 128) return error === tooDeep;
  const facility = name.length >= 7 && name.startsWith('plugin:');
  if (!facility) return own.includes(name) ? error.length > 0 : error === 'Command ' + name + ' not found';
  if (!grantedSet.has(name)) return error === 'Command ' + name + ' not allowed by ACL';
  const [word, command] = name.slice(7).split('|');
  if (word === 'tray') return error === 'plugin tray not found';
  if (command.startsWith('scope-app-')) return error === 'Command ' + command + ' not found';
  return error.length > 0;
};
const mustFail = (name, args) => depthOf(args) > 128 || !grantedSet.has(name) && !own.includes(name) ||
  /^plugin:(fs|shell|tray)\\|/.test(name);
const calls = Array.from({ length: count }, () => { const name = safeName(); return [name, argsFor(name)]; });
const stats = { resolved: 0, rejected: 0, byText: {} };
const problems = [];
const short = (x) => { const t = typeof x === 'string' ? x : JSON.stringify(x); return t === undefined ? String(t) : t.slice(0, 160); };
const one = async ([name, args]) => {
  let timer;
  const hang = new Promise((resolve) => { timer = setTimeout(() => resolve({ hung: true }), 20000); });
  let outcome;
  try {
    outcome = await Promise.race([
      window.__TARVO__.invoke(name, args).then((value) => ({ value }), (error) => ({ error })),
      hang,
    ]);
  } catch (error) { outcome = { error, thrown: true }; }
  clearTimeout(timer);
  if (outcome.hung) { problems.push({ name: short(name), problem: 'no answer within 20 s' }); return; }
  if ('value' in outcome) {
    stats.resolved++;
    if (mustFail(name, args)) problems.push({ name: short(name), problem: 'resolved', value: short(outcome.value) });
    return;
  }
  stats.rejected++;
  const e = outcome.error;
  if (typeof e !== 'string') { problems.push({ name: short(name), problem: 'rejected with a non-string', value: short(String(e)) }); return; }
  const kind = e.replace(/^(Command |plugin |invalid args |launch failed: |parse catalog: ).*$/s, '$1').slice(0, 40);
  stats.byText[kind] = (stats.byText[kind] || 0) + 1;
  if (!allowedFailure(name, e, args)) problems.push({ name: short(name), problem: 'unexpected text', value: short(e) });
};
(async () => {
  for (let i = 0; i < calls.length; i += 8) await Promise.all(calls.slice(i, i + 8).map(one));
  done({ stats, problems: problems.slice(0, 25), problemCount: problems.length });
})();
`;

describe('bridge fuzz run', { timeout: 600_000 }, () => {
  let app;
  appForSuite({}, (started) => ({ app } = started));

  test(`${CALLS} seeded calls settle with answers or the host's texts`, { timeout: 540_000 }, async (t) => {
    const dbFile = path.join(app.dataDir, 'fuzz.db');
    const db = `sqlite:${dbFile}`;
    for (const [cmd, args] of [
      ['plugin:sql|load', { db }],
      ['plugin:sql|execute', { db, query: 'CREATE TABLE t (v)', values: [] }],
    ]) {
      const r = await app.invoke(cmd, args);
      assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    }
    const host = hostPid(app);
    assert.ok(host, 'host process found');
    const nowhere = path.join(app.home.root, 'nowhere') + path.sep;
    const homeBefore = readdirSync(app.home.root).sort();

    const result = await app.session.executeAsync(
      FUZZ,
      [SEED, CALLS, [...grantedKeys], OWN_COMMANDS, [...DISRUPTIVE], db, nowhere],
      500_000,
    );
    assert.deepEqual(result.problems, [], JSON.stringify(result, null, 1));
    assert.equal(result.stats.resolved + result.stats.rejected, CALLS);

    assert.ok(isAlive(host), 'the host is still running');
    assert.equal(hostPid(app), host, 'and it is the same process');
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '0.2.8' });
    assert.equal(existsSync(nowhere), false);
    // The program runs in its throwaway home: a relative path the run wrote would show up there.
    assert.deepEqual(readdirSync(app.home.root).sort(), homeBefore);
    t.diagnostic(JSON.stringify(result.stats));
  });

  // Values nested this deep once overflowed the host's stack while it copied them.
  test('arguments nested past the bound are refused and the host still answers', { timeout: 120_000 }, async (t) => {
    const host = hostPid(app);
    const db = `sqlite:${path.join(app.dataDir, 'fuzz.db')}`;
    const refusal = 'invalid args: the arguments are nested deeper than 128 levels';
    assert.equal((await app.invoke('plugin:sql|load', { db })).ok, true);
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
    assert.deepEqual(answers[2], { ok: true, value: [{ v: '['.repeat(126) + '0' + ']'.repeat(126) }] });
    assert.deepEqual(answers[3], { ok: false, error: refusal }, 'one level past it is refused');
    assert.ok(isAlive(host), 'the host is still running');
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '0.2.8' });
    t.diagnostic(`deepest values sent: ${arrays} lists, ${objects} objects`);
  });

  // A command name must reach the access check whole: carried as a C string, a NUL byte inside
  // it would cut the name short and run the command named before it.
  test('a name with a NUL byte is not taken for the name before it', { timeout: 60_000 }, async () => {
    for (const [name, text] of [
      ['plugin:app|version\u0000', 'Command plugin:app|version\u0000 not allowed by ACL'],
      ['updater_configured\u0000x', 'Command updater_configured\u0000x not found'],
      ['\u0000read_catalog', 'Command \u0000read_catalog not found'],
    ]) {
      assert.deepEqual(await app.invoke(name, {}), { ok: false, error: text }, JSON.stringify(name));
    }
  });
});
