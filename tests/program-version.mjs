// The program's version for tests, read from its one source (web/package.json), and versions above
// it, so that a version bump changes no test.
import { readFileSync } from "node:fs";

export const PROGRAM_VERSION = JSON.parse(
  readFileSync(new URL("../web/package.json", import.meta.url), "utf8"),
).version;

const [major, minor, patch] = PROGRAM_VERSION.split(/[.+-]/).map(Number);
/** The next patch release, e.g. 0.2.9 after 0.2.8. */
export const NEXT_PATCH_VERSION = `${major}.${minor}.${patch + 1}`;
/** The next minor release, e.g. 0.3.0 after 0.2.8. */
export const NEXT_MINOR_VERSION = `${major}.${minor + 1}.0`;
