import { invoke } from "./bridge";

/** The host's code for the application data directory. */
const APP_DATA_DIRECTORY = 14;

/** Absolute path of the application data directory ("com.tarvosoft.app" under the user's data folder). */
export function appDataDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: APP_DATA_DIRECTORY });
}

export function joinPath(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}
