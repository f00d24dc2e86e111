// The test build echoes the page's console to its output, where window tests read it. A socket
// that fails is reported there with its address, and the chat socket's address carries the
// session token: no token value may reach the output, in the echo or anywhere else.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { freePort, waitFor } from "./harness.mjs";
import { appForSuite } from "./suite-app.mjs";

describe("the echoed console in the window", { timeout: 200_000 }, () => {
  let app;
  appForSuite({}, (started) => ({ app } = started));

  test("socket failures and page logs are echoed with their token values masked", { timeout: 90_000 }, async () => {
    await app.session.executeSync(
      `console.log('echo-mark');
       console.warn('retry at wss://chat.example/ws?access_token=SECRET-ACCESS-1&room=7');
       const socket = new WebSocket('ws://127.0.0.1:' + arguments[0] + '/ws?token=SECRET-SOCKET-2');
       socket.onclose = () => console.log('echo-closed');`,
      [await freePort()], // nothing listens there: the connection is refused
    );
    const log = await waitFor(
      () => {
        const text = app.driver.log();
        return text.includes("CONSOLE LOG echo-closed") && /CONSOLE \w+ .*ws\?token=\*\*\*/.test(text) && text;
      },
      { what: "the echoed socket failure" },
    );
    assert.match(log, /CONSOLE LOG echo-mark/);
    assert.match(log, /CONSOLE WARN retry at wss:\/\/chat\.example\/ws\?access_token=\*\*\*&room=7/);
    assert.doesNotMatch(log, /SECRET-/);
  });
});
