import { useId } from "react";
import type { KeyboardEvent } from "react";
import type { OnAuthenticated } from "./authAttempt";
import { useAuthForm } from "./useAuthForm";

export interface AuthScreenProps {
  onAuthenticated: OnAuthenticated;
}

const labelClass = "mb-2 block text-xs text-slate-400";

/** Sign-in and registration card. Backend texts are shown as plain text. */
export function AuthScreen({ onAuthenticated }: AuthScreenProps) {
  const form = useAuthForm(onAuthenticated);
  const isLogin = form.mode === "login";
  // Each label names its input, for screen readers and for tests that find fields the way users do.
  const fieldId = useId();
  const loginId = `${fieldId}-login`;
  const passwordId = `${fieldId}-password`;
  const confirmationId = `${fieldId}-confirmation`;

  const onEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !form.busy) void form.submit();
  };

  const submitText = isLogin ? (form.busy ? "Вход…" : "Войти") : form.busy ? "Регистрация…" : "Зарегистрироваться";

  return (
    <div className="tarvo-panel w-full max-w-sm p-8">
      <div className="auth-brand mb-3 flex items-center gap-3">
        <img src="/logo.svg" alt="" aria-hidden="true" width={36} height={36} className="app-logo-img" />
        <h1 className="tarvo-brand tarvo-brand--lg mb-0">TARVO</h1>
      </div>
      <p className="mb-5 text-sm text-slate-400">{isLogin ? "Войдите, чтобы продолжить" : "Создайте аккаунт"}</p>
      <div className="auth-tabs mb-6" role="tablist" aria-label="Вход или регистрация">
        {(["login", "register"] as const).map((tab) => (
          <button
            key={tab}
            type="button"
            role="tab"
            className={form.mode === tab ? "auth-tabs__btn auth-tabs__btn--active" : "auth-tabs__btn"}
            aria-selected={form.mode === tab}
            onClick={() => form.switchMode(tab)}
          >
            {tab === "login" ? "Вход" : "Регистрация"}
          </button>
        ))}
      </div>
      {form.error !== "" && (
        <div
          role="alert"
          className="mb-4 rounded-lg border border-red-400/30 bg-red-500/10 px-3 py-2 text-sm text-red-200"
        >
          {form.error}
        </div>
      )}
      <label className={labelClass} htmlFor={loginId}>
        Логин
      </label>
      <input
        id={loginId}
        type="text"
        className="tarvo-input mb-4"
        autoComplete="username"
        placeholder="буквы, цифры, _"
        value={form.login}
        onChange={(e) => form.setLogin(e.target.value)}
        onKeyDown={onEnter}
      />
      <label className={labelClass} htmlFor={passwordId}>
        Пароль
      </label>
      <input
        id={passwordId}
        type="password"
        className="tarvo-input mb-4"
        autoComplete={isLogin ? "current-password" : "new-password"}
        value={form.password}
        onChange={(e) => form.setPassword(e.target.value)}
        onKeyDown={onEnter}
      />
      {isLogin ? (
        <label className="auth-remember mb-6 flex cursor-pointer items-center gap-2 text-sm text-slate-400">
          <input
            type="checkbox"
            className="auth-remember__input"
            checked={form.remember}
            onChange={(e) => form.setRemember(e.target.checked)}
          />
          Запомнить меня
        </label>
      ) : (
        <>
          <label className={labelClass} htmlFor={confirmationId}>
            Подтверждение пароля
          </label>
          <input
            id={confirmationId}
            type="password"
            className="tarvo-input mb-6"
            autoComplete="new-password"
            value={form.confirmation}
            onChange={(e) => form.setConfirmation(e.target.value)}
            onKeyDown={onEnter}
          />
        </>
      )}
      <button
        type="button"
        className="tarvo-btn-primary w-full"
        disabled={form.busy}
        onClick={() => void form.submit()}
      >
        {submitText}
      </button>
    </div>
  );
}
