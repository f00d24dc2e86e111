// Build time only: the static first screens index.html carries, drawn by the same components as the
// App's first render, so texts and classes have one source and React can take the nodes over.
import { StrictMode } from "react";
import type { ReactNode } from "react";
import { renderToString } from "react-dom/server";
import { AppRoot, RestoringScreen, SignedOutScreen } from "./shell";

// The server renderer puts preload hints for images ahead of the markup; the page's own <img> loads
// the logo as early, and a hint inside #root is no node the App draws.
const draw = (screen: ReactNode) =>
  renderToString(
    <StrictMode>
      <AppRoot>{screen}</AppRoot>
    </StrictMode>,
  ).replace(/^(<link rel="preload"[^>]*>)+/, "");

export function firstScreenMarkup(): { signedOut: string; restoring: string } {
  return {
    signedOut: draw(<SignedOutScreen onAuthenticated={() => undefined} />),
    restoring: draw(<RestoringScreen />),
  };
}
