import postcss from "postcss";
import { describe, expect, it } from "vitest";
import { firstScreenStyles, withoutStates } from "./firstScreenStyles";

describe("a selector without its states", () => {
  it.each([
    [".card:hover", ".card"],
    [".hover\\:bg-red:hover", ".hover\\:bg-red"],
    [".peer:checked ~ .peer-checked\\:block", ".peer ~ .peer-checked\\:block"],
    ["::before", "*"],
    [".list > ::after", ".list > *"],
    ["input::-webkit-inner-spin-button", "input"],
    [".a:not(.b, .c:hover) .d", ".a .d"],
    [".a:has(> .b:focus)", ".a"],
    [':root[data-theme="x:y"]', ':root[data-theme="x:y"]'],
    ["button:focus-visible::before", "button"],
  ])("%s reads as %s", (selector, loose) => {
    expect(withoutStates(selector)).toBe(loose);
  });
});

describe("the first screen's rules", () => {
  const card = `<!doctype html><html><body><div id="root"><div class="card"><input class="box" type="checkbox"></div></div></body></html>`;
  const loading = `<!doctype html><html><body><div id="root"><p class="spinner"></p></div></body></html>`;
  // The kept rules and blocks as they open, in order.
  const rulesOf = (css: string) => {
    const opened: string[] = [];
    postcss.parse(css).walk((node) => {
      if (node.type === "rule") opened.push(node.selector);
      else if (node.type === "atrule") opened.push(`@${node.name} ${node.params}`);
    });
    return opened;
  };

  it("keeps every rule that can reach a node of either page, in its order, and drops the rest", () => {
    const css = `
      .spinner { color: red }
      .other { color: blue }
      .card, .other { margin: 0 }
      .box:checked + .mark { color: green }
      .box:checked { accent-color: red }
      .card::before { content: "" }
      html body .card { padding: 1px }
      .missing .card { padding: 2px }
    `;
    expect(rulesOf(firstScreenStyles(css, [card, loading]))).toEqual([
      ".spinner",
      ".card, .other",
      ".box:checked",
      ".card::before",
      "html body .card",
    ]);
  });

  it("judges the rules inside conditions one by one and drops a block left empty", () => {
    const css = `
      @media (min-width: 600px) { .card { padding: 4px } .other { padding: 5px } }
      @media print { .other { display: none } }
      @supports (display: grid) { .spinner { display: grid } }
    `;
    expect(rulesOf(firstScreenStyles(css, [card, loading]))).toEqual([
      "@media (min-width: 600px)",
      ".card",
      "@supports (display: grid)",
      ".spinner",
    ]);
  });

  it("keeps fonts, animations, custom properties and statements whole", () => {
    const css = `
      @charset "utf-8";
      @font-face { font-family: Brand; src: local(Brand) }
      @keyframes spin { from { rotate: 0deg } to { rotate: 360deg } }
      @property --angle { syntax: "<angle>"; inherits: false; initial-value: 0deg }
      :root { --accent: red }
      .other { color: var(--accent) }
    `;
    expect(rulesOf(firstScreenStyles(css, [card]))).toEqual([
      '@charset "utf-8"',
      "@font-face ",
      "@keyframes spin",
      "from",
      "to",
      "@property --angle",
      ":root",
    ]);
  });

  it("keeps a rule whose selector the matcher cannot read", () => {
    expect(rulesOf(firstScreenStyles(`.other >>> .x { color: red } .other { color: blue }`, [card]))).toEqual([
      ".other >>> .x",
    ]);
  });

  it("drops comments", () => {
    expect(firstScreenStyles(`/* a note */ .card { color: red }`, [card])).toBe(".card { color: red }");
  });
});
