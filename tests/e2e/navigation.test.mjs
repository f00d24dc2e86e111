// The frameless window has no address bar and no way back, so it shows only the host's own
// pages: a web link the user clicks opens in the desktop's browser, every other way out is
// refused, and remote content cannot save files behind the user's back.

import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchApp, sleep, startDisplay, startStaticServer, waitFor } from "./harness.mjs";
import { PROGRAM_VERSION } from "../program-version.mjs";

// How long a refused load is given before the driver is asked what the window shows instead.
const REFUSED_LOAD_MS = 30_000;

const T = { timeout: 90_000 };
const LOCAL = "tarvo://localhost/";

// The desktop's handler for web links, as GIO finds it through the user's own folders: a
// stand-in that writes down each address it is given instead of starting a browser.
function installBrowserStandIn(home) {
  const opened = path.join(home.root, "opened-uris.txt");
  const script = path.join(home.root, "record-uri.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const apps = path.join(home.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    path.join(apps, "tarvo-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nNoDisplay=true\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n",
  );
  mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=tarvo-test-browser.desktop\n" +
      "x-scheme-handler/https=tarvo-test-browser.desktop\n",
  );
  return opened;
}

const openedUris = (file) => (existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : []);

// Every file under `dir`, recursively.
function filesUnder(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(full));
    else out.push(full);
  }
  return out;
}

describe("where the window may go", { timeout: 400_000 }, () => {
  let display;
  let app;
  let server;
  let opened;

  before(async () => {
    display = await startDisplay();
    server = await startStaticServer({
      "/": ["text/html; charset=utf-8", "<!doctype html><title>elsewhere</title><p>elsewhere</p>"],
      "/other": ["text/html; charset=utf-8", "<!doctype html><title>other</title><p>other</p>"],
    });
    app = await launchApp(display, { prepareHome: (home) => (opened = installBrowserStandIn(home)) });
  });
  after(async () => {
    await app?.stop();
    await server?.stop();
    await display?.stop();
  });

  // The page the window is on, marked so that a test can tell it is still the same document.
  const markPage = async () => {
    await app.session.navigate(LOCAL);
    await app.waitForPage();
    await app.session.executeSync("window.__stillHere = true;");
  };
  const assertStillOnThePage = async () => {
    assert.equal(await app.session.currentUrl(), LOCAL);
    assert.equal(await app.session.executeSync("return window.__stillHere === true;"), true, "the same document");
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: PROGRAM_VERSION });
  };
  // Adds a link to the local page and clicks it as the user would.
  const clickLink = async (href, target) => {
    await app.session.executeSync(
      `const a = document.createElement('a'); a.id = 'link'; a.href = arguments[0]; a.textContent = 'link';
       if (arguments[1]) a.target = arguments[1];
       document.getElementById('link')?.remove(); document.body.prepend(a);`,
      [href, target ?? null],
    );
    await (await app.session.findElement("#link")).click();
  };

  test("a web link the user clicks opens in the browser, and the window stays", T, async () => {
    await markPage();
    await clickLink(`${server.url}/`);
    await clickLink(`${server.url}/other`, "_blank");
    await clickLink(`${server.url}/other?top`, "_top");
    await waitFor(() => openedUris(opened).length === 3, { what: "the links handed to the browser" });
    assert.deepEqual(openedUris(opened), [`${server.url}/`, `${server.url}/other`, `${server.url}/other?top`]);
    await assertStillOnThePage();
  });

  test("navigations nobody clicked, and clicked links that are not web pages, are refused", T, async () => {
    await markPage();
    const before = openedUris(opened).length;
    for (const url of [`${server.url}/`, "data:text/html,<title>data</title>", "file:///etc/hostname"]) {
      await app.session.executeSync("location.href = arguments[0];", [url]);
      await app.session.executeSync("window.open(arguments[0]);", [url]);
    }
    await clickLink("file:///etc/hostname");
    await clickLink("ftp://127.0.0.1/x", "_blank");
    // Refusals happen before the page changes; a marker page load proves the ones before it are done.
    await app.session.executeSync(`location.hash = 'after';`);
    await waitFor(async () => (await app.session.executeSync("return location.hash;")) === "#after", {
      what: "the page to take a hash change",
    });
    await sleep(500);
    assert.equal(await app.session.executeSync("return window.__stillHere === true;"), true, "the same document");
    assert.equal(openedUris(opened).length, before, "nothing the user did not click opens in the browser");
  });

  test("a frame cannot show a page from elsewhere either", T, async () => {
    await markPage();
    // A server of its own, so that the host's refusal of this frame is told apart from the ones before.
    const elsewhere = await startStaticServer({
      "/": ["text/html; charset=utf-8", "<!doctype html><title>elsewhere</title><p>elsewhere</p>"],
    });
    try {
      await app.session.executeSync(
        `const frame = (id, src) => {
           const f = document.createElement('iframe'); f.id = id; f.src = src; document.body.appendChild(f); return f;
         };
         window.__controlLoaded = false;
         frame('remote', arguments[0]);
         frame('control', arguments[1]).addEventListener('load', () => { window.__controlLoaded = true; });`,
        [`${elsewhere.url}/`, LOCAL],
      );
      // The control: a frame of the program's own page does load.
      const control = await waitFor(
        () =>
          app.session.executeSync(
            "return window.__controlLoaded && document.getElementById('control').contentDocument.title;",
          ),
        { what: "the local control frame to load" },
      );
      assert.equal(control, "Tarvo");
      // The refusal: the host turns the frame's load away before anything is asked of the server.
      await waitFor(() => app.driver.log().includes(`refused a load of ${elsewhere.url} in the window`), {
        what: "the host to refuse the frame's load",
      });
      const shown = await app.session.executeSync(
        `const f = document.getElementById('remote');
         try { return f.contentDocument ? f.contentDocument.URL + ' ' + f.contentDocument.title : 'unreadable'; }
         catch { return 'unreadable'; }`,
      );
      assert.equal(shown, "about:blank ", "the frame holds its empty start document, no foreign one");
    } finally {
      await elsewhere.stop();
    }
    await assertStillOnThePage();
  });

  test("a load of a remote address from outside the page is refused too", T, async () => {
    await markPage();
    await app.session.navigate(`${server.url}/`, REFUSED_LOAD_MS).catch(() => {});
    await assertStillOnThePage();
  });

  test("a download that a page starts is refused", T, async () => {
    const { createServer } = await import("node:http");
    const name = "launcher-evil.desktop";
    const hits = [];
    const srv = createServer((req, res) => {
      hits.push(req.url);
      res.writeHead(200, {
        "content-type": "application/octet-stream",
        "content-disposition": `attachment; filename="${name}"`,
      });
      res.end("[Desktop Entry]\nType=Application\nExec=true\n");
    });
    await new Promise((resolve) => srv.listen(0, "127.0.0.1", resolve));
    try {
      await markPage();
      const url = `http://127.0.0.1:${srv.address().port}/file`;
      // A download link of the page itself, and one from a script.
      await app.session.executeSync(
        `const a = document.createElement('a'); a.href = arguments[0]; a.download = 'x.desktop'; a.id = 'dl';
         a.textContent = 'download'; document.body.prepend(a);`,
        [url],
      );
      await (await app.session.findElement("#dl")).click();
      // Navigation rules stop the remote one already; a download of the page's own file gets past them.
      await app.session.executeSync(
        `const a = document.createElement('a'); a.href = 'tarvo://localhost/favicon.png'; a.download = 'y.desktop';
         document.body.appendChild(a); a.click();`,
      );
      // A download would be written within moments; give it the time to show up.
      await sleep(2_000);
      const saved = filesUnder(app.home.root).filter((f) => /\.desktop$/.test(f) && !f.includes("applications"));
      assert.deepEqual(saved, []);
      await assertStillOnThePage();
    } finally {
      await new Promise((resolve) => srv.close(resolve));
    }
  });
});
