import type { Group } from "../../api";
import type { Breadcrumb } from "../titlebar/Breadcrumbs";

export type Screen = "restoring" | "signed-out" | "home" | "server";

/** The title bar's path for a screen; only "Главная" carries an action. */
export function buildBreadcrumbs(screen: Screen, server: Group | null, goHome: () => void): Breadcrumb[] {
  switch (screen) {
    case "restoring":
    case "signed-out":
      return [{ label: "Вход" }];
    case "home":
      return [{ label: "Главная", onClick: goHome }, { label: "Профиль" }];
    case "server":
      return [{ label: "Главная", onClick: goHome }, { label: server?.name ?? "" }];
  }
}
