// A restart runs the program's file as it was started: by its own name, and the file's current
// content, so an updated program restarts as the new one.

import assert from "node:assert/strict";
import {
  chmodSync,
  copyFileSync,
  cpSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { buildDir, launchApp, programPath, startDisplay, waitFor } from "./harness.mjs";
import { hostPid } from "./processes.mjs";

describe("restarting the program", { timeout: 180_000 }, () => {
  let display;
  let app;
  let folder;

  before(async () => {
    display = await startDisplay();
    // A copy of the program with its bridge module, in a folder this test may change.
    folder = mkdtempSync(path.join(os.tmpdir(), "tarvo-restart-"));
    copyFileSync(programPath(), path.join(folder, "tarvo-automation"));
    chmodSync(path.join(folder, "tarvo-automation"), 0o755);
    cpSync(path.join(buildDir(), "src", "tarvo-extensions"), path.join(folder, "tarvo-extensions"), {
      recursive: true,
    });
    app = await launchApp(display, { binary: path.join(folder, "tarvo-automation") });
  });

  after(async () => {
    await app?.stop();
    await display?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test(
    "executes the file at the program path, replaced or not, under the program name",
    { timeout: 60_000 },
    async () => {
      const host = hostPid(app);
      assert.ok(host, "the host process");
      const program = path.join(folder, "tarvo-automation");
      const report = path.join(folder, "restarted");
      // An update replaces the file under the running program; the old image stays loaded.
      const replacement = `${program}.new`;
      writeFileSync(
        replacement,
        `#!/bin/sh\n{ echo $$; cat /proc/$$/comm; printf '%s\\n' "$0"; } > '${report}.tmp' && mv '${report}.tmp' '${report}'\n`,
      );
      chmodSync(replacement, 0o755);
      renameSync(replacement, program);

      // The call never answers: the process becomes another program first.
      await app.session
        .executeSync(`window.__TARVO__.invoke('plugin:process|restart'); return true;`)
        .catch(() => undefined);
      await waitFor(() => existsSync(report), { timeoutMs: 30_000, what: "the replaced program to run" });
      const [pid, name, argv0] = readFileSync(report, "utf8").trim().split("\n");
      assert.equal(Number(pid), host, "the same process, now running the new file");
      assert.equal(name, "tarvo-automatio", 'named after the program, not "exe"');
      assert.equal(argv0, program);
    },
  );
});
