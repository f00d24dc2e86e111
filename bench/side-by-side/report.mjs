// The report: the table of figures, each goal with its figure and met or not, and the other two
// benchmarks' own output.

import { REFERENCE_ASSET_BYTES, storedAssetBytes } from "../stored-assets.mjs";
import { pssWithOthers } from "./home-pss.mjs";
import { median } from "./median.mjs";
import { numberIn, windowCell } from "./other-benches.mjs";

const fmt = {
  ms: (x) => `${x.toFixed(0)} ms`,
  mb: (kb) => `${(kb / 1024).toFixed(0)} MB`,
  x: (a) => `${a.toFixed(2)}x`,
};

function printTable(rows) {
  const width = rows[0].map((_, i) => Math.max(...rows.map((r) => String(r[i]).length)));
  for (const r of rows) console.log(r.map((cell, i) => String(cell).padEnd(width[i])).join("   "));
}

export function printReport({ f, home, host, messenger }) {
  const m = Object.fromEntries(Object.entries(f).map(([k, v]) => [k, v.length ? median(v) : NaN]));
  const present = (xs) => xs.filter((x) => x !== null);
  m.winHome = present(home.win).length ? median(present(home.win)) : NaN;
  m.chHome = present(home.ch).length ? median(present(home.ch)) : NaN;
  const pssRatios = home.win.flatMap((w, i) => (w !== null && home.ch[i] !== null ? [w / home.ch[i]] : []));
  const worstPss = pssRatios.length ? Math.max(...pssRatios) : NaN;
  const assets = storedAssetBytes();

  console.log();
  printTable([
    ["", "Tarvo window", "bare WebKitGTK", "Chromium --app"],
    ["exec -> first page script", fmt.ms(m.winScript), fmt.ms(m.bareScript), fmt.ms(m.chScript)],
    ["  ... minimal static page (floor)", "—", fmt.ms(m.bareFloorScript), fmt.ms(m.chFloorScript)],
    ["exec -> sign-in card on screen", fmt.ms(m.winScreen), fmt.ms(m.bareScreen), fmt.ms(m.chScreen)],
    ["  ... minimal static page (floor)", fmt.ms(m.winFloorScreen), fmt.ms(m.bareFloorScreen), fmt.ms(m.chFloorScreen)],
    ["PSS, signed in, home screen", fmt.mb(m.winHome), "—", fmt.mb(m.chHome)],
  ]);
  console.log(
    `  PSS per run (window / Chromium): ${home.win
      .map((w, i) => `${w === null ? "—" : fmt.mb(w)} / ${home.ch[i] === null ? "—" : fmt.mb(home.ch[i])}`)
      .join(", ")}` + (pssWithOthers ? `; ${pssWithOthers} of the samplings ran beside other engine processes` : ""),
  );
  console.log(
    `  stored assets: ${assets.toLocaleString("en")} bytes (Brotli streams of what the asset store keeps of dist/; file by file: bench/stored-assets.mjs)`,
  );

  const seqUs = numberIn(host, /sequential plugin:app\|version: .*\(([\d.]+) µs per call\)/);
  const cacheWrite = numberIn(host, /message cache, .* written in ([\d,.]+) ms/);
  const cacheRead = numberIn(host, /message cache, .* read in ([\d,.]+) ms/);
  const open = "open offline, cache of 5000";
  const live = "append 1000 live messages";
  const openPaint = windowCell(messenger, `  first paint (${open})`);
  const openLongest = windowCell(messenger, `  longest frame (${open})`);
  const openOver = windowCell(messenger, `  frames > 50 ms (${open})`);
  const liveLongest = windowCell(messenger, `  longest frame (${live})`);
  const liveOver = windowCell(messenger, `  frames > 50 ms (${live})`);

  const goals = [
    ["on screen <= 1.05x the window's floor page", m.winScreen / m.winFloorScreen, 1.05, fmt.x],
    ["on screen <= 0.8x Chromium app mode", m.winScreen / m.chScreen, 0.8, fmt.x],
    ["first script <= 1.0x the bare WebKit window", m.winScript / m.bareScript, 1.0, fmt.x],
    ["PSS on the home screen <= 0.5x Chromium, every run (worst run)", worstPss, 0.5, fmt.x],
    ["5,000 cached messages written <= 100 ms", cacheWrite, 100, fmt.ms],
    ["5,000 cached messages read <= 50 ms", cacheRead, 50, fmt.ms],
    ["channel with 5,000 cached messages paints <= 150 ms", openPaint, 150, fmt.ms],
    ["  ... its longest frame <= 50 ms", openLongest, 50, fmt.ms],
    ["1,000 live messages: longest frame <= 50 ms", liveLongest, 50, fmt.ms],
    ["sequential round trip <= 0.25 ms", seqUs / 1000, 0.25, (x) => `${x.toFixed(3)} ms`],
    ["stored assets <= 0.5x the reference 398,122 bytes", assets / REFERENCE_ASSET_BYTES, 0.5, fmt.x],
  ];
  console.log("\ngoals (window figures):");
  printTable(
    goals.map(([name, value, limit, show]) => [
      name,
      Number.isNaN(value) ? "not measured" : show(value),
      Number.isNaN(value) ? "NOT met (not measured)" : value <= limit ? "met" : "NOT met",
    ]),
  );
  console.log(`  (frames over 50 ms: channel open ${openOver}, live messages ${liveOver})`);
  console.log("\n--- host-bench ---\n" + host.trimEnd());
  console.log("\n--- messenger-bench ---\n" + messenger.trimEnd());
}
