/** What the sign-in form starts from. */
export interface StartingFields {
  login: string;
  password: string;
  remember: boolean | null;
}

/**
 * What the reader typed into index.html's static sign-in card before the App started (the bundle runs
 * only after the card's first paint, so typing can begin first). Read by the form's first render: inside
 * the host that render takes the card's own nodes over, which keep what was typed; in a browser it
 * replaces them. Either way the commit follows in the same task, so nothing typed falls between the
 * read and the App's own fields. Empty where no card is on the page: every later sign-in screen, and
 * the build's server render.
 */
export function typedBeforeStart(): StartingFields {
  if (typeof document === "undefined") return { login: "", password: "", remember: null };
  const field = (css: string) => document.querySelector<HTMLInputElement>(`#root .tarvo-panel ${css}`);
  const remember = field(".auth-remember__input");
  return {
    login: field('input[autocomplete="username"]')?.value ?? "",
    password: field('input[autocomplete="current-password"]')?.value ?? "",
    remember: remember ? remember.checked : null,
  };
}
