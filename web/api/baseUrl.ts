// One base URL for the whole UI, set by the entry point before any client is made.
let apiBaseUrl = "";

/** The backend address the entry point sets. */
export const DEFAULT_API_BASE_URL = "http://127.0.0.1:3001";

/** Stores the base URL, less one trailing slash (a URL ending in two keeps one). */
export function setApiBaseUrl(url: string): void {
  apiBaseUrl = url.endsWith("/") ? url.slice(0, -1) : url;
}

export function getApiBaseUrl(): string {
  return apiBaseUrl;
}
