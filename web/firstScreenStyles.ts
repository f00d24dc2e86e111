// Build time only: the part of the stylesheet the static first screens need, inlined in index.html so
// their first paint waits for no stylesheet file (the whole one costs about 40 ms of style work before
// the first frame in the window). The whole stylesheet applies just after that frame, so every rule that
// can reach a node of these screens must be here already, or the screen would change under the reader:
// a rule is kept when any of its selectors, with states and pseudo-elements taken off, matches a node of
// either screen, and whatever cannot be judged is kept.
import { JSDOM } from "jsdom";
import postcss from "postcss";
import type { ChildNode, Container, Rule } from "postcss";

// At-rules whose blocks hold no rules with selectors (fonts, animations, custom properties): kept whole.
// What they name costs little and is looked up by the rules that are kept. Every other block (media,
// supports, layer, container) is judged rule by rule; at-rule statements (charset, import, a layer order)
// are kept.
const KEPT_WHOLE = new Set([
  "font-face",
  "keyframes",
  "-webkit-keyframes",
  "property",
  "counter-style",
  "font-feature-values",
  "page",
]);

/**
 * The selector with its pseudo-classes and pseudo-elements taken off, so it matches every node it could
 * reach in some state (hovered, focused, checked, its ::before). Escaped colons (Tailwind's `hover\:x`)
 * belong to class names and stay. A compound left empty becomes `*`. `:root` stays: it names a node.
 */
export function withoutStates(selector: string): string {
  let out = "";
  let i = 0;
  while (i < selector.length) {
    const c = selector[i];
    if (c === "\\") {
      out += selector.slice(i, i + 2);
      i += 2;
    } else if (c === "[") {
      const end = selector.indexOf("]", i);
      const stop = end === -1 ? selector.length : end + 1;
      out += selector.slice(i, stop);
      i = stop;
    } else if (c === ":") {
      let j = i + 1;
      if (selector[j] === ":") j += 1;
      while (j < selector.length && /[\w-]/.test(selector[j])) j += 1;
      const name = selector.slice(i, j);
      if (selector[j] === "(") {
        let depth = 0;
        for (; j < selector.length; j += 1) {
          if (selector[j] === "\\") j += 1;
          else if (selector[j] === "(") depth += 1;
          else if (selector[j] === ")" && (depth -= 1) === 0) {
            j += 1;
            break;
          }
        }
      }
      if (name === ":root") out += name;
      else if (out === "" || /[\s>+~]$/.test(out)) out += "*";
      i = j;
    } else {
      out += c;
      i += 1;
    }
  }
  return out.trim() === "" ? "*" : out;
}

function reaches(rule: Rule, pages: Document[]): boolean {
  return rule.selectors.some((selector) => {
    const loose = withoutStates(selector);
    try {
      return pages.some((page) => page.querySelector(loose) !== null);
    } catch {
      // A selector the matcher cannot read is kept: an unneeded rule costs bytes, a missing one a jump.
      return true;
    }
  });
}

// Removes from the container every rule that reaches no node, and blocks left empty.
function prune(container: Container<ChildNode>, pages: Document[]) {
  container.each((node) => {
    if (node.type === "rule") {
      if (!reaches(node, pages)) node.remove();
    } else if (node.type === "atrule" && node.nodes && !KEPT_WHOLE.has(node.name.toLowerCase())) {
      prune(node, pages);
      if (node.nodes.length === 0) node.remove();
    }
  });
}

/** The rules of `css` that can reach a node of any of `pages` (whole HTML documents), in their order. */
export function firstScreenStyles(css: string, pages: string[]): string {
  const documents = pages.map((html) => new JSDOM(html).window.document);
  const sheet = postcss.parse(css);
  prune(sheet, documents);
  sheet.walkComments((comment) => {
    comment.remove();
  });
  return sheet.toString().trim();
}
