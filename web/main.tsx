import "./firstScriptMark";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { DEFAULT_API_BASE_URL, setApiBaseUrl } from "./api";
import { App } from "./shell";

// Before anything renders: every client takes the base URL when it is made.
setApiBaseUrl(DEFAULT_API_BASE_URL);

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("the page has no #root element");

createRoot(rootElement).render(
  <StrictMode>
    <div className="app-root flex h-screen flex-col overflow-hidden">
      <App />
    </div>
  </StrictMode>,
);
