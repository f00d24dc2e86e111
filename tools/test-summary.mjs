// Counts test cases over JUnit XML files and prints "N passed, N failed[, N skipped]".
// Exits non-zero when anything failed or no file could be read.
import { readFileSync } from "node:fs";

let passed = 0, failed = 0, skipped = 0, unreadable = 0;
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
  for (let m; (m = re.exec(xml)); ) {
    const body = m[2] ?? "";
    if (/<(failure|error)\b/.test(body)) failed++;
    else if (/<skipped\b/.test(body)) skipped++;
    else passed++;
  }
}
failed += unreadable;
console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ""));
process.exit(failed > 0 || passed === 0 ? 1 : 0);
