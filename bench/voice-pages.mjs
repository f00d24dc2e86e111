// The pages the voice benchmarks drive: alice signed in, in the window and in Chromium.

import { readdirSync, readFileSync } from "node:fs";

import { loginReply, seededUser } from "../tests/web-e2e/harness.mjs";

/** Alice's session stored in the window's page, which then starts again signed in. */
export async function signInWindow(app) {
  const { token, user } = await loginReply(seededUser("alice"));
  await app.session.executeSync(
    `sessionStorage.setItem('tarvo_token', arguments[0]); sessionStorage.setItem('tarvo_user', JSON.stringify(arguments[1])); location.reload();`,
    [token, user],
  );
  await app.waitForPage();
}

/** A new Chromium page of the suite's environment with alice signed in. */
export async function signInChromium(env) {
  const page = await env.newPage();
  const { token, user } = await loginReply(seededUser("alice"));
  await page.evaluate(
    ([t, u]) => {
      sessionStorage.setItem("tarvo_token", t);
      sessionStorage.setItem("tarvo_user", JSON.stringify(u));
    },
    [token, user],
  );
  await page.reload();
  return page;
}

/** The program's own process under the driver (the host, not its web or network process). */
export function hostPid(driverPid) {
  const parents = new Map();
  for (const e of readdirSync("/proc")) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = readFileSync(`/proc/${e}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      parents.set(Number(e), { ppid: Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]), name });
    } catch {
      /* gone */
    }
  }
  for (const [pid, { ppid, name }] of parents) if (ppid === driverPid && name.startsWith("tarvo")) return pid;
  throw new Error("the program's process was not found");
}
