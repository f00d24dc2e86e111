import { useState } from "react";
import { useMountRound } from "../hooks";
import { runAuthAttempt, validateRegistration, type AuthMode, type OnAuthenticated } from "./authAttempt";
import { readRememberMe } from "./sessionStore";
import { typedBeforeStart } from "./typedBeforeStart";

/** The sign-in screen's view state and its two flows. */
export function useAuthForm(onAuthenticated: OnAuthenticated) {
  const [typed] = useState(typedBeforeStart);
  const [mode, setMode] = useState<AuthMode>("login");
  const [login, setLogin] = useState(typed.login);
  const [password, setPassword] = useState(typed.password);
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [remember, setRemember] = useState(() => typed.remember ?? readRememberMe());
  // A sign-in that succeeds replaces this form before its attempt returns.
  const mountRound = useMountRound();

  function switchMode(next: AuthMode): void {
    setMode(next);
    setError("");
    setConfirmation("");
  }

  async function submit(): Promise<void> {
    if (busy) return;
    setError("");
    if (mode === "register") {
      const problem = validateRegistration(login, password, confirmation);
      if (problem !== null) {
        setError(problem);
        return;
      }
    }
    const mount = mountRound();
    setBusy(true);
    try {
      const problem = await runAuthAttempt({ mode, login, password, remember, onAuthenticated });
      if (!mount.isLate()) setError(problem);
    } finally {
      if (!mount.isLate()) setBusy(false);
    }
  }

  return {
    mode,
    login,
    password,
    confirmation,
    error,
    busy,
    remember,
    setLogin,
    setPassword,
    setConfirmation,
    setRemember,
    switchMode,
    submit,
  };
}
