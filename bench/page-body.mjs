// A step the benchmarks run in the page, written as the body of an async function: it reads its
// arguments from `arguments` and answers with a value, the same text in the window and in Chromium.

const asFunction = (body) =>
  `(async function (args) { return await (async function () { ${body} }).apply(null, args); })`;

/** Runs bodies in the window of a started program (harness `launchApp`); a body that throws fails the run. */
export function inWindow(app, timeoutMs) {
  return async (body, args = []) => {
    const result = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       ${asFunction(body)}(arguments[0]).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
      [args],
      timeoutMs,
    );
    if (!result.ok) throw new Error(result.e);
    return result.v;
  };
}

/** Runs bodies in a Playwright page. A string expression, so no eval happens inside the page and its content policy has no say. */
export function inPage(page) {
  return (body, args = []) => page.evaluate(`${asFunction(body)}(${JSON.stringify(args)})`);
}
