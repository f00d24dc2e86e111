// Loaded on demand only (see getAppVersion): the bundler emits it as a chunk of its own, which keeps
// it out of the main script.
import { invoke } from "../../api";

/** The application's version, as the host reports it. */
export function getVersion(): Promise<unknown> {
  return invoke("plugin:app|version");
}
