// Page scripts that read the server rail in window tests of its pictures.

import assert from "node:assert/strict";

import { BACKEND_URL, loginReply, seededUser } from "../web-e2e/harness.mjs";

// Each server button's label, and what it shows: its letter or its picture's address.
export const RAIL = `return Object.fromEntries([...document.querySelectorAll('nav[aria-label="Серверы"] button')].map((b) => [
  b.getAttribute("aria-label"),
  { letter: b.querySelector(".side-server-letter")?.textContent ?? null, src: b.querySelector("img")?.getAttribute("src") ?? null },
]));`;

// Decodes every picture the rail shows, as painting does, and answers their sizes after two more frames.
export const DECODED_RAIL = `
const done = arguments[arguments.length - 1];
const pictures = [...document.querySelectorAll('nav[aria-label="Серверы"] button')].filter((b) => b.querySelector("img"));
Promise.all(pictures.map((b) => b.querySelector("img").decode().then(
  () => [b.getAttribute("aria-label"), [b.querySelector("img").naturalWidth, b.querySelector("img").naturalHeight]],
  () => [b.getAttribute("aria-label"), null],
))).then((sizes) => requestAnimationFrame(() => requestAnimationFrame(() => done(Object.fromEntries(sizes)))));`;

/**
 * Whether the rail shows every named icon as its copy: a display keeps the server's letter until its copy is
 * ready, so a letter alone tells nothing yet. Answers the rail then, or null.
 */
export async function railWithCopies(app, names, read = (script) => app.session.executeSync(script)) {
  const buttons = await read(RAIL);
  return names.every((name) => buttons[name]?.src) ? buttons : null;
}

/** The host's refusal of a picture the rail shows as a letter, in its words; fails when it makes a copy. */
export async function hostRefusal(app, url, box = 28) {
  const answer = await app.invoke("picture_copy", { url, width: box, height: box }, 120_000);
  if (typeof answer.value?.refused !== "string") throw new Error(`${url} was not refused: ${JSON.stringify(answer)}`);
  return answer.value.refused;
}

/** Makes a server of alice's for each [name, icon address], as another user's choice of icon would reach her. */
export async function makeServers(icons) {
  const { token } = await loginReply(seededUser("alice"));
  for (const [name, icon_url] of icons) {
    const made = await fetch(`${BACKEND_URL}/api/groups`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ name, icon_url }),
    });
    assert.ok(made.ok, name);
  }
}
