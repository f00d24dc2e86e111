import "./firstScriptMark";
import "./styles/index.css";
import { DEFAULT_API_BASE_URL, setApiBaseUrl } from "./api";
import { mountApp } from "./shell";

// Before anything renders: every client takes the base URL when it is made.
setApiBaseUrl(DEFAULT_API_BASE_URL);

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("the page has no #root element");

mountApp(rootElement);
