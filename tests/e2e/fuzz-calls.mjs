// The seeded random bridge calls of the fuzz test and the fuzz benchmark: a script run in the
// local page that sends `count` calls and reports how each settled.
//
// Arguments: seed, count, the granted command names, the own commands, the disruptive names to
// keep out, a loaded database, a folder path that does not exist, the largest random text in
// characters, and the WebDriver callback.

// Granted commands that would end the program, close or move the window, reach the network or
// open tools; the fuzz run leaves them out so that what it checks stays the same from run to run.
export const DISRUPTIVE = new Set([
  "plugin:process|restart",
  "plugin:window|close",
  "plugin:window|minimize",
  "plugin:window|toggle_maximize",
  "plugin:window|internal_toggle_maximize",
  "plugin:window|start_dragging",
  "plugin:webview|internal_toggle_devtools",
  "plugin:updater|check",
  "plugin:updater|download",
  "plugin:updater|download_and_install",
  "plugin:updater|install",
  "plugin:voice|join",
  "plugin:menu|popup",
  "plugin:sql|load",
  "check_for_update",
]);

export const FUZZ = `
const [seed, count, granted, own, disruptive, safeDb, nowhere, maxBig, done] = arguments;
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
  const size = 1 + int(maxBig);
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
// Cutting a random text can split a pair of UTF-16 halves; JSON.stringify writes a lone half as
// an escape the host's JSON reader may refuse.
const loneHalf = (args) => /\\ud[89a-f]/i.test(JSON.stringify(args) ?? '');
const allowedFailure = (name, error, args) => {
  if (depthOf(args) > 128) return error === tooDeep;
  if (error === 'invalid args: the arguments are not JSON' && loneHalf(args)) return true;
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
// Every other call sends its arguments as the text JSON.stringify writes, as the page's own client does.
const calls = Array.from({ length: count }, (_, i) => { const name = safeName(); return [name, argsFor(name), i % 2 === 1]; });
const stats = { resolved: 0, rejected: 0, byText: {} };
const problems = [];
const short = (x) => { const t = typeof x === 'string' ? x : JSON.stringify(x); return t === undefined ? String(t) : t.slice(0, 160); };
const send = (name, args, asText) =>
  asText ? window.__TARVO__.invokeJson(name, JSON.stringify(args)) : window.__TARVO__.invoke(name, args);
const one = async ([name, args, asText]) => {
  let timer;
  const hang = new Promise((resolve) => { timer = setTimeout(() => resolve({ hung: true }), 20000); });
  let outcome;
  try {
    outcome = await Promise.race([
      send(name, args, asText).then((value) => ({ value }), (error) => ({ error })),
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
