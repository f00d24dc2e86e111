// The pages the voice benchmarks drive: alice signed in, in the window and in Chromium, and a page script run to
// its end in the window.

import { loginReply, seededUser } from "../tests/web-e2e/harness.mjs";

/** A script body made a function of the arguments it is given, awaited to its end. */
export const wrap = (body) =>
  `(async function (args) { return await (async function () { ${body} }).apply(null, args); })`;

/** Runs a script body in the window's page and answers what it returns; it may take up to `timeoutMs`. */
export function windowScript(app, timeoutMs) {
  return async (body, args = []) => {
    const result = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       ${wrap(body)}(arguments[0]).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
      [args],
      timeoutMs,
    );
    if (!result.ok) throw new Error(result.e);
    return result.v;
  };
}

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
