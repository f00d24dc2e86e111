import { StrictMode } from "react";
import { createRoot, hydrateRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { isDesktop } from "../api";
import { App } from "./App";
import { AppRoot } from "./firstScreens";

/**
 * Starts the App in the page's root element. Inside the desktop host the static first screen there
 * (index.html's sign-in card, or the loading screen for a stored session) is what the App first draws,
 * title bar controls included, so React takes those nodes over and nothing on screen moves. A browser
 * draws a plain title bar instead: there the App is drawn afresh, replacing the static screen in one
 * commit.
 */
export function mountApp(rootElement: HTMLElement): Root {
  const app = (
    <StrictMode>
      <AppRoot>
        <App />
      </AppRoot>
    </StrictMode>
  );
  if (isDesktop() && rootElement.firstElementChild !== null) return hydrateRoot(rootElement, app);
  const root = createRoot(rootElement);
  root.render(app);
  return root;
}
