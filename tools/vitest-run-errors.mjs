// A Vitest reporter for the run's summary. Vitest's JUnit report holds test cases only, so an error
// raised outside any case (an unhandled rejection, a timer that fires after its file's environment is
// gone) fails the run without a trace there. This writes their count, as "N unhandled errors", to the
// file named by TARVO_VITEST_RUN_ERRORS, and removes that file when there are none.
import { rmSync, writeFileSync } from "node:fs";

export default class RunErrorsReporter {
  onTestRunEnd(_testModules, unhandledErrors) {
    const file = process.env.TARVO_VITEST_RUN_ERRORS;
    if (!file) return;
    const count = unhandledErrors.length;
    if (count === 0) rmSync(file, { force: true });
    else writeFileSync(file, `${count} unhandled error${count === 1 ? "" : "s"}\n`);
  }
}
