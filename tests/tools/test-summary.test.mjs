// The run's last line: every suite's failures count, also those outside its test cases, and the line
// says "0 failed" exactly when the run exits 0.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { parseSuites, summarise } from "../../tools/test-summary.mjs";

const run = promisify(execFile);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const summaryTool = path.join(repo, "tools/test-summary.mjs");

const xml = (...cases) => `<testsuites>${cases.join("")}</testsuites>`;
const pass = '<testcase name="p"/>';
const fail = '<testcase name="f"><failure message="boom"/></testcase>';
const skip = '<testcase name="s"><skipped/></testcase>';

describe("the summary over the suites", () => {
  const reports = {
    "all.xml": xml(pass, pass, skip),
    "red.xml": xml(pass, fail),
    "none.xml": xml(),
    "one.xml": xml(pass),
  };
  const read = (file) => {
    if (!(file in reports)) throw new Error("ENOENT");
    return reports[file];
  };
  const suite = (name, exitCode, junit = "", outside = "") => ({ name, exitCode, junit, outside });

  for (const { name, suites, line, notes } of [
    {
      name: "every suite green",
      suites: [suite("a", 0, "all.xml"), suite("b", 0, "one.xml")],
      line: "3 passed, 0 failed, 1 skipped",
      notes: [],
    },
    {
      name: "failed cases count as they are, with no note",
      suites: [suite("a", 1, "red.xml")],
      line: "1 passed, 1 failed",
      notes: [],
    },
    {
      name: "unhandled errors after passing cases fail the suite",
      suites: [suite("web unit tests", 1, "one.xml", "2 unhandled errors"), suite("b", 0, "all.xml")],
      line: "3 passed, 1 failed, 1 skipped",
      notes: ["web unit tests: failed outside its test cases (2 unhandled errors)"],
    },
    {
      name: "unhandled errors count beside failed cases",
      suites: [suite("w", 1, "red.xml", "1 unhandled error")],
      line: "1 passed, 2 failed",
      notes: ["w: failed outside its test cases (1 unhandled error)"],
    },
    {
      name: "a non-zero exit that no failed case explains",
      suites: [suite("ctest", 8, "one.xml")],
      line: "1 passed, 1 failed",
      notes: ["ctest: failed outside its test cases (exit status 8)"],
    },
    {
      name: "a missing report, and one without cases",
      suites: [suite("gone", 1, "missing.xml"), suite("empty", 0, "none.xml"), suite("b", 0, "one.xml")],
      line: "1 passed, 2 failed",
      notes: [
        "gone: failed outside its test cases (no test report)",
        "empty: failed outside its test cases (no test cases)",
      ],
    },
    {
      name: "a suite that lost its files",
      suites: [suite("e2e", 1, "", "no file matches tests/e2e/*.test.mjs"), suite("b", 0, "one.xml")],
      line: "1 passed, 1 failed",
      notes: ["e2e: failed outside its test cases (no file matches tests/e2e/*.test.mjs)"],
    },
    {
      name: "a run in which nothing passed",
      suites: [suite("a", 0, "")],
      line: "0 passed, 1 failed",
      notes: ["no test passed in any suite"],
    },
  ]) {
    test(name, () => {
      const result = summarise(suites, read);
      assert.equal(result.line, line);
      assert.deepEqual(result.notes, notes);
      assert.equal(result.failed === 0, / 0 failed/.test(result.line));
    });
  }

  test("reads the suites file as scripts/test.sh writes it", () => {
    assert.deepEqual(
      parseSuites("web unit tests (vitest)\t1\t/r/vitest.xml\t2 unhandled errors\nnode\t0\t/r/n.xml\t\n"),
      [
        { name: "web unit tests (vitest)", exitCode: 1, junit: "/r/vitest.xml", outside: "2 unhandled errors" },
        { name: "node", exitCode: 0, junit: "/r/n.xml", outside: "" },
      ],
    );
  });
});

describe("a real suite that fails outside its test cases", () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "tarvo-summary-"));
  after(() => rmSync(dir, { recursive: true, force: true }));

  test(
    "Vitest's unhandled error turns the last line red and the exit status with it",
    { timeout: 180_000 },
    async () => {
      const fixture = path.join(repo, "tests/tools/fixtures/vitest-unhandled");
      const junit = path.join(dir, "vitest.xml");
      const outside = path.join(dir, "vitest-outside.txt");
      // The same reporters as scripts/test.sh gives the web unit tests.
      const vitest = await run(
        path.join(repo, "web/node_modules/.bin/vitest"),
        [
          "run",
          "--root",
          fixture,
          "--config",
          path.join(fixture, "vitest.config.mjs"),
          "--reporter=junit",
          `--reporter=${path.join(repo, "tools/vitest-run-errors.mjs")}`,
          `--outputFile.junit=${junit}`,
        ],
        { cwd: path.join(repo, "web"), env: { ...process.env, TARVO_VITEST_RUN_ERRORS: outside }, timeout: 150_000 },
      ).then(
        () => ({ code: 0 }),
        (e) => ({ code: e.code }),
      );
      assert.equal(vitest.code, 1, "Vitest fails the run");
      assert.doesNotMatch(readFileSync(junit, "utf8"), /<failure/, "while every case in its report passed");
      assert.equal(readFileSync(outside, "utf8").trim(), "1 unhandled error");

      const suites = path.join(dir, "suites.tsv");
      writeFileSync(
        suites,
        `web unit tests (vitest)\t${vitest.code}\t${junit}\t${readFileSync(outside, "utf8").trim()}\n`,
      );
      const summary = await run(process.execPath, [summaryTool, suites]).then(
        ({ stdout }) => ({ code: 0, stdout }),
        (e) => ({ code: e.code, stdout: e.stdout }),
      );
      const lines = summary.stdout.trim().split("\n");
      assert.equal(lines.at(-1), "2 passed, 1 failed");
      assert.equal(lines.at(-2), "web unit tests (vitest): failed outside its test cases (1 unhandled error)");
      assert.equal(summary.code, 1);
    },
  );
});
