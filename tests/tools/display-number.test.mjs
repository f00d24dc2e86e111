import assert from "node:assert/strict";
import { readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { test } from "node:test";

import { claimDisplayNumber, lockPath } from "../e2e/display-number.mjs";

// A range far from any display a run of the suites claims, so this test and a window test never meet.
const RANGE = { first: 1200, last: 1203 };

function cleanRange() {
  for (let n = RANGE.first; n <= RANGE.last; n += 1) rmSync(lockPath(n), { force: true });
}

test("a claimed number holds the X server's lock with this process's pid until released", () => {
  cleanRange();
  const held = claimDisplayNumber(RANGE);
  try {
    assert.ok(held.number >= RANGE.first && held.number <= RANGE.last);
    // The form every X server reads: the pid right-aligned in ten columns and a newline.
    assert.equal(readFileSync(lockPath(held.number), "latin1"), `${String(process.pid).padStart(10)}\n`);
  } finally {
    held.release();
  }
  assert.equal(existsSync(lockPath(held.number)), false);
  held.release(); // a second release is harmless
});

test("numbers held by another run, live or stale, are never handed out twice", () => {
  cleanRange();
  // Another run's lock (its pid need not be ours) and a stale one both keep their numbers.
  writeFileSync(lockPath(RANGE.first), `${String(1).padStart(10)}\n`);
  writeFileSync(lockPath(RANGE.first + 1), `${String(999_999_999).padStart(10)}\n`);
  const a = claimDisplayNumber(RANGE);
  const b = claimDisplayNumber(RANGE);
  try {
    const got = [a.number, b.number].sort((x, y) => x - y);
    assert.deepEqual(got, [RANGE.first + 2, RANGE.first + 3]);
    assert.throws(() => claimDisplayNumber(RANGE), /no free X display number between 1200 and 1203/);
  } finally {
    a.release();
    b.release();
    cleanRange();
  }
});
