import { invoke, MAIN_WINDOW_LABEL } from "./bridge";

const target = { label: MAIN_WINDOW_LABEL };

export function isMaximized(): Promise<boolean> {
  return invoke<boolean>("plugin:window|is_maximized", target);
}

// Minimise, toggle-maximise and close are fire-and-forget: nothing waits on the host's answer, and a
// refusal must not surface as an unhandled rejection.
function send(cmd: string): void {
  invoke(cmd, target).catch(() => undefined);
}

export function minimizeWindow(): void {
  send("plugin:window|minimize");
}

export function toggleMaximizeWindow(): void {
  send("plugin:window|toggle_maximize");
}

export function closeWindow(): void {
  send("plugin:window|close");
}
