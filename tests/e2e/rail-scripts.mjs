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
