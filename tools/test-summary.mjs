// Counts test cases over JUnit XML files and prints "N passed, N failed[, N skipped]".
// Exits non-zero when anything failed, no file could be read, or a file holds no test case (a
// suite that ran nothing counts as one failure).
import { readFileSync } from "node:fs";

let passed = 0,
  failed = 0,
  skipped = 0,
  unreadable = 0,
  empty = 0;
for (const file of process.argv.slice(2)) {
  let xml;
  try {
    xml = readFileSync(file, "utf8");
  } catch {
    unreadable++;
    continue;
  }
  // Each <testcase> is either self-closing or has a body that may hold <failure>, <error> or <skipped>.
  const re = /<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g;
  let cases = 0;
  for (let m; (m = re.exec(xml)); cases++) {
    const body = m[2] ?? "";
    if (/<(failure|error)\b/.test(body)) failed++;
    else if (/<skipped\b/.test(body)) skipped++;
    else passed++;
  }
  if (cases === 0) {
    console.error(`${file}: no test cases`);
    empty++;
  }
}
failed += unreadable + empty;
console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ""));
process.exit(failed > 0 || passed === 0 ? 1 : 0);
