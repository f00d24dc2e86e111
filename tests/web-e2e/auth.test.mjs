// Signing in and registering in the production build, in Chromium, against the local test backend.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { authScreen, readStorage, register, seededUser, signIn, startAllForSuite } from "./harness.mjs";

const UNREACHABLE = "API недоступен — проверьте, что backend запущен (127.0.0.1:3001)";

describe("sign-in screen in the browser", () => {
  const env = startAllForSuite();
  const alice = seededUser("alice");

  it("registering stores a remembered session in local storage", async () => {
    const page = await env.newPage();
    await register(page, { login: "  fresh_user  ", password: "s3cret pass" });
    const stored = await readStorage(page);
    assert.equal(stored.local.tarvo_remember_me, "true");
    assert.match(stored.local.tarvo_token, /^[\w-]+\.[\w-]+\.[\w-]+$/);
    assert.equal(JSON.parse(stored.local.tarvo_user).login, "fresh_user");
    assert.deepEqual(stored.session, { tarvo_token: null, tarvo_user: null, tarvo_remember_me: null });

    const sent = env.backend.log().requests.find((r) => r.method === "POST" && r.path === "/api/auth/register");
    assert.equal(sent.body.login, "fresh_user");
    assert.deepEqual(
      page.blockedRequests.filter((u) => !u.startsWith("https://fonts.")),
      [],
    );
  });

  it('signing in with "Запомнить меня" off keeps the session in session storage only', async () => {
    const page = await env.newPage();
    assert.equal(await authScreen(page).remember.isChecked(), false);
    await signIn(page, alice, { remember: false });
    const stored = await readStorage(page);
    assert.equal(JSON.parse(stored.session.tarvo_user).id, alice.id);
    assert.ok(stored.session.tarvo_token);
    assert.deepEqual(stored.local, { tarvo_token: null, tarvo_user: null, tarvo_remember_me: "false" });
  });

  it("a wrong password shows the Russian refusal and stores nothing", async () => {
    const page = await env.newPage();
    const screen = authScreen(page);
    await screen.login.fill(alice.login);
    await screen.password.fill("not-her-password");
    await screen.submit.click();
    await screen.error.waitFor();
    assert.equal(await screen.error.textContent(), "Неверный логин или пароль");
    assert.equal(await screen.submit.textContent(), "Войти");
    const stored = await readStorage(page);
    assert.equal(stored.local.tarvo_token ?? stored.session.tarvo_token, null);
  });

  it("a web page answering in place of the API shows the unreachable text", async () => {
    const page = await env.newPage();
    env.backend.override({
      method: "POST",
      path: "/api/auth/login",
      status: 200,
      contentType: "text/html; charset=utf-8",
      body: "<!DOCTYPE html><html><body><script>window.hacked = 1</script>Welcome</body></html>",
      sticky: true,
    });
    const screen = authScreen(page);
    await screen.login.fill(alice.login);
    await screen.password.fill(alice.password);
    await screen.submit.click();
    await screen.error.waitFor();
    assert.equal(await screen.error.textContent(), UNREACHABLE);
    assert.equal(await page.evaluate(() => "hacked" in window), false);
  });

  it("a stopped backend shows the browser's own fetch error", async () => {
    const page = await env.newPage();
    const screen = authScreen(page);
    await screen.login.fill(alice.login);
    await screen.password.fill(alice.password);
    await env.backend.stop();
    try {
      await screen.submit.click();
      await screen.error.waitFor();
      // Chromium's text for a refused connection; the UI shows it as the transport gave it.
      assert.equal(await screen.error.textContent(), "Failed to fetch");
      assert.equal(await screen.submit.textContent(), "Войти");
    } finally {
      await env.restartBackend();
    }
  });
});
