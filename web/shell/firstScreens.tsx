import type { ReactNode } from "react";
import { AuthScreen } from "../session";
import type { User } from "../session";
import { buildBreadcrumbs } from "./app/breadcrumbs";
import { AppLayout } from "./layout/AppLayout";

// The two screens a start can show before anything is asked of the backend. They are drawn by the App
// and, at build time, into index.html as static markup (see firstScreenMarkup.tsx), so the first paint
// needs no script and React takes the same nodes over.

const centredClass = "flex h-full items-center justify-center overflow-auto p-6";

/** The element every screen of the page is drawn into. */
export function AppRoot({ children }: { children: ReactNode }) {
  return <div className="app-root flex h-screen flex-col overflow-hidden">{children}</div>;
}

const signInCrumbs = buildBreadcrumbs("signed-out", null, () => undefined);

/** A stored session being checked. */
export function RestoringScreen() {
  return (
    <AppLayout sidebarOnly breadcrumbs={signInCrumbs}>
      <div className={centredClass}>
        <p className="text-sm text-slate-400">Загрузка…</p>
      </div>
    </AppLayout>
  );
}

/** No session: the sign-in card. */
export function SignedOutScreen({ onAuthenticated }: { onAuthenticated: (token: string, user: User) => void }) {
  return (
    <AppLayout sidebarOnly breadcrumbs={signInCrumbs}>
      <div className={centredClass}>
        <AuthScreen onAuthenticated={onAuthenticated} />
      </div>
    </AppLayout>
  );
}
