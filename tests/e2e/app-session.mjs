// Signing in through the web UI in the real window, as a user does it.

import { waitFor } from './harness.mjs';

// The sign-in screen's login field, once the page shows it.
export function signInScreen(app) {
  return waitFor(() => app.session.findElement('input[placeholder="буквы, цифры, _"]').catch(() => null), {
    what: 'the sign-in screen',
  });
}

// Types the user's login and password and submits; `remember` ticks "remember me" first.
export async function signIn(app, { login, password }, { remember = false } = {}) {
  await (await signInScreen(app)).sendKeys(login);
  await (await app.session.findElement('input[type="password"]')).sendKeys(password);
  if (remember) {
    const box = await app.session.findElement('input.auth-remember__input');
    if (!(await app.session.executeSync('return arguments[0].checked;', [box]))) await box.click();
  }
  await (await app.session.findElement('button.tarvo-btn-primary')).click();
}
