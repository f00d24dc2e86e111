import { isDesktop } from "../../api";

/** What the version line shows outside the host and whenever asking the host fails. */
export const FALLBACK_APP_VERSION = __APP_VERSION__;

/** The program's version; never fails. */
export async function getAppVersion(): Promise<string> {
  if (!isDesktop()) return FALLBACK_APP_VERSION;
  try {
    const module = await import("./hostAppModule");
    const version = await module.getVersion();
    return typeof version === "string" ? version : FALLBACK_APP_VERSION;
  } catch {
    return FALLBACK_APP_VERSION;
  }
}
