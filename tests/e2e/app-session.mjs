// Signing in through the web UI in the real window, as a user does it.

import { waitFor } from "./harness.mjs";
import { managedByReact } from "../react-managed.mjs";

// Fields are found by their labels and the button by its text, as a user finds them.
const labelledInput = (label) => `//input[@id=//label[normalize-space()="${label}"]/@for]`;
const REMEMBER_BOX = '//label[normalize-space()="Запомнить меня"]//input[@type="checkbox"]';
const SIGN_IN_BUTTON = '//button[normalize-space()="Войти"]';

// The login field of the App's own sign-in screen: index.html's static card shows before the App takes
// it over, and takes typing but no clicks until then.
export function signInScreen(app) {
  return waitFor(
    async () => {
      const field = await app.session.findElementByXPath(labelledInput("Логин")).catch(() => null);
      if (!field) return null;
      const taken = await app.session.executeSync(`return (${managedByReact})(arguments[0]);`, [field]);
      return taken ? field : null;
    },
    { what: "the sign-in screen" },
  );
}

// Types the user's login and password and submits; `remember` ticks "remember me" first.
export async function signIn(app, { login, password }, { remember = false } = {}) {
  await (await signInScreen(app)).sendKeys(login);
  await (await app.session.findElementByXPath(labelledInput("Пароль"))).sendKeys(password);
  if (remember) {
    const box = await app.session.findElementByXPath(REMEMBER_BOX);
    if (!(await app.session.executeSync("return arguments[0].checked;", [box]))) await box.click();
  }
  await (await app.session.findElementByXPath(SIGN_IN_BUTTON)).click();
}
