// The static first screens are painted with the few rules index.html carries inline; the whole stylesheet
// applies just after. Nothing on them may change when it does: every node keeps every computed property
// and its place, its ::before and ::after included. Checked in Chromium on the production build, with the
// page's own script kept out so the moment of the switch is the test's.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { confineToLoopback, startBrowser, startStaticServer } from "./harness.mjs";

// Every computed property of every node of the first screen, and where it lies, keyed by its place in the tree.
function SNAPSHOT() {
  const shot = {};
  const nodes = [document.documentElement, document.body, ...document.querySelectorAll("#root, #root *")];
  nodes.forEach((node, i) => {
    const key = `${i} ${node.tagName}.${[...node.classList].join(".")}`;
    for (const pseudo of [null, "::before", "::after"]) {
      const style = getComputedStyle(node, pseudo);
      const props = {};
      for (const name of style) props[name] = style.getPropertyValue(name);
      shot[key + (pseudo ?? "")] = props;
    }
    const r = node.getBoundingClientRect();
    shot[`${key} box`] = [r.x, r.y, r.width, r.height].join(" ");
  });
  return shot;
}

function differences(before, after) {
  const found = [];
  for (const key of new Set([...Object.keys(before), ...Object.keys(after)])) {
    const a = before[key];
    const b = after[key];
    if (typeof a === "string" || typeof b === "string") {
      if (a !== b) found.push(`${key}: ${a} -> ${b}`);
      continue;
    }
    for (const name of new Set([...Object.keys(a ?? {}), ...Object.keys(b ?? {})]))
      if (a?.[name] !== b?.[name]) found.push(`${key} ${name}: ${a?.[name]} -> ${b?.[name]}`);
  }
  return found;
}

describe("the first screen's inline styles", { timeout: 180_000 }, () => {
  let site;
  let browser;
  before(async () => {
    site = await startStaticServer();
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.stop();
    await site?.stop();
  });

  // The production page with its script kept out: the static card as the build wrote it, the whole
  // stylesheet loaded but not applied.
  async function staticPage({ screen }) {
    const page = await browser.context.newPage();
    await confineToLoopback(page);
    await page.route("**/first-screen.js", (route) => route.fulfill({ contentType: "text/javascript", body: "" }));
    await page.goto(site.url);
    await page.waitForFunction(() => document.querySelector("link[data-tarvo-styles]")?.sheet != null);
    if (screen === "restoring")
      await page.evaluate(() => {
        const template = document.getElementById("first-screen-restoring");
        document.getElementById("root").replaceChildren(template.content.cloneNode(true));
      });
    await page.evaluate(() => document.fonts.ready);
    return page;
  }

  for (const screen of ["signed out", "restoring"]) {
    it(`the ${screen} screen is the same before and after the whole stylesheet applies`, async () => {
      const page = await staticPage({ screen });
      try {
        const link = await page.evaluate(() => document.querySelector("link[data-tarvo-styles]").media);
        assert.equal(link, "print", "the whole stylesheet waits as a print sheet");
        const inlineOnly = await page.evaluate(SNAPSHOT);
        await page.evaluate(() => {
          document.querySelector("link[data-tarvo-styles]").media = "all";
        });
        const whole = await page.evaluate(SNAPSHOT);
        assert.deepEqual(differences(inlineOnly, whole), []);

        // The comparison sees styles at all: without its inline rules the screen is another one.
        await page.evaluate(() => {
          document.querySelector("link[data-tarvo-styles]").media = "print";
          document.querySelector("style[data-tarvo-first-screen]").remove();
        });
        const bare = await page.evaluate(SNAPSHOT);
        assert.ok(differences(bare, whole).length > 100, "the inline rules style the screen");
      } finally {
        await page.close();
      }
    });
  }

  it("the inline rules are a small part of the stylesheet", async () => {
    const page = await staticPage({ screen: "signed out" });
    try {
      const sizes = await page.evaluate(async () => {
        const link = document.querySelector("link[data-tarvo-styles]");
        const whole = await (await fetch(link.href)).text();
        return {
          inline: document.querySelector("style[data-tarvo-first-screen]").textContent.length,
          whole: whole.length,
        };
      });
      assert.ok(sizes.inline > 0 && sizes.inline < sizes.whole / 2, JSON.stringify(sizes));
    } finally {
      await page.close();
    }
  });
});
