// Page scripts that read the server rail in window tests of its pictures.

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
