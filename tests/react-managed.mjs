// Whether React manages a node: it keeps its own keys on every node it draws or has taken over. Passed to
// pages as source text (a WebDriver script, a Playwright page function), so it uses nothing from outside.
export function managedByReact(node) {
  return !!node && Object.keys(node).some((key) => key.startsWith("__react"));
}
