// Prints the last line of a test run, "N passed, N failed[, N skipped]", over every suite of it.
//
//   node tools/test-summary.mjs SUITES
//
// SUITES has one line per suite that ran (scripts/test.sh writes it), tab-separated: the suite's
// name, its exit status, its JUnit XML file (empty when it writes none) and what it reported of a
// failure outside its test cases (empty when nothing).
//
// A suite counts its test cases. A suite that failed outside them counts as one failure more, named
// on a line just before the summary: Vitest's unhandled errors, a report that is missing or holds no
// test case, or a non-zero exit that no failed case explains. A run in which no test passed counts a
// failure too. So the line says "0 failed" exactly when this exits 0.
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

/** Counts the test cases of one JUnit XML text. */
export function countCases(xml) {
  const counts = { passed: 0, failed: 0, skipped: 0 };
  // Each <testcase> is either self-closing or has a body that may hold <failure>, <error> or <skipped>.
  const re = /<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g;
  for (let m; (m = re.exec(xml)); ) {
    const body = m[2] ?? "";
    if (/<(failure|error)\b/.test(body)) counts.failed++;
    else if (/<skipped\b/.test(body)) counts.skipped++;
    else counts.passed++;
  }
  return counts;
}

/** Parses the suites file into records. */
export function parseSuites(text) {
  return text
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const [name = "", exit = "", junit = "", outside = ""] = line.split("\t");
      return { name, exitCode: Number(exit), junit, outside: outside.trim() };
    });
}

/** The run's totals and the suites that failed outside their cases; `read` reads a report file. */
export function summarise(suites, read = (file) => readFileSync(file, "utf8")) {
  const total = { passed: 0, failed: 0, skipped: 0 };
  const notes = [];
  for (const suite of suites) {
    const reasons = [];
    let casesFailed = 0;
    if (suite.junit !== "") {
      let xml = null;
      try {
        xml = read(suite.junit);
      } catch {
        reasons.push("no test report");
      }
      if (xml !== null) {
        const counts = countCases(xml);
        if (counts.passed + counts.failed + counts.skipped === 0) reasons.push("no test cases");
        total.passed += counts.passed;
        total.skipped += counts.skipped;
        total.failed += counts.failed;
        casesFailed = counts.failed;
      }
    }
    if (suite.outside !== "") reasons.push(suite.outside);
    const exitOk = suite.exitCode === 0;
    if (!exitOk && casesFailed === 0 && reasons.length === 0) {
      reasons.push(Number.isNaN(suite.exitCode) ? "no exit status" : `exit status ${suite.exitCode}`);
    }
    if (reasons.length > 0) {
      total.failed++;
      notes.push(`${suite.name}: failed outside its test cases (${reasons.join("; ")})`);
    }
  }
  if (total.passed === 0 && total.failed === 0) {
    total.failed = 1;
    notes.push(suites.length === 0 ? "no suite ran" : "no test passed in any suite");
  }
  const line = `${total.passed} passed, ${total.failed} failed` + (total.skipped ? `, ${total.skipped} skipped` : "");
  return { ...total, notes, line };
}

const isMain = process.argv[1] !== undefined && import.meta.url === pathToFileURL(process.argv[1]).href;
if (isMain) {
  let suites = [];
  const file = process.argv[2];
  try {
    suites = parseSuites(readFileSync(file, "utf8"));
  } catch (e) {
    console.error(`test-summary: cannot read the suites file ${file ?? "(none given)"}: ${e.message}`);
  }
  const result = summarise(suites);
  // The explanation comes first, so that the summary stays the run's last line as CI reads it.
  for (const note of result.notes) console.log(note);
  console.log(result.line);
  process.exit(result.failed > 0 ? 1 : 0);
}
