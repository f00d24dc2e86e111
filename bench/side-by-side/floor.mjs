import path from "node:path";

import { buildDir, repoRoot } from "../../tests/e2e/harness.mjs";
import { execFileAsync } from "./programs.mjs";

// The floor: a static page of the sign-in card's size, shown by each engine, and by the window from a
// build of the program whose asset store holds only that page.
export const FLOOR_PAGE = path.join(repoRoot, "bench", "floor-page");
const FLOOR_BUILD = path.join(buildDir(), "bench-floor");
export const FLOOR_PROGRAM = path.join(FLOOR_BUILD, "src", "tarvo");

// The shipped program with an asset store of the floor page only, built once into its own folder.
export async function buildFloorProgram() {
  await execFileAsync(
    "cmake",
    ["-S", repoRoot, "-B", FLOOR_BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", `-DTARVO_DIST_DIR=${FLOOR_PAGE}`],
    { maxBuffer: 1 << 24 },
  );
  await execFileAsync("cmake", ["--build", FLOOR_BUILD, "--target", "tarvo"], { maxBuffer: 1 << 24 });
}
