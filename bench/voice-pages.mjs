// The pages the voice benchmarks drive: alice signed in, in the window and in Chromium.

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
