import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";

// The host's codec tests read the committed known answers without Node; this keeps them what the pinned
// protocol package gives, so a fixture edited to suit the codec, or a package upgrade not carried
// through, fails here.
test("the committed signalling frames are what the pinned protocol package makes", () => {
  const script = new URL("../../tools/make-signal-frames.mjs", import.meta.url);
  const out = execFileSync(process.execPath, [script.pathname, "--check"], { encoding: "utf8" });
  assert.match(out, /matches @livekit\/protocol/);
});
