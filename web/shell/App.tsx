import { AppLayout } from "./layout/AppLayout";
import { TitlebarUserCluster } from "./account/TitlebarUserCluster";
import { useAppController } from "./app/useAppController";
import { useEffect, Suspense } from "react";
import { LazyUpdatePrompt } from "../update";
import { LazyHomeHub, LazyMessengerView, prefetchWhenIdle } from "./app/screenChunks";
import { RestoringScreen, SignedOutScreen } from "./firstScreens";

/** The root view: picks the screen and hands the session down. */
export function App() {
  const app = useAppController();
  const { user, api, backendReturns, update, selectedServer, breadcrumbs } = app;
  const signedIn = app.screen !== "restoring" && app.screen !== "signed-out";
  useEffect(() => (signedIn ? prefetchWhenIdle() : undefined), [signedIn]);

  if (app.screen === "restoring") return <RestoringScreen />;
  if (app.screen === "signed-out") return <SignedOutScreen onAuthenticated={app.onAuthenticated} />;

  const headerActions = user ? (
    <TitlebarUserCluster
      user={user}
      onLogout={app.onLogout}
      onStatusChange={app.onStatusChange}
      updatePhase={update.phase}
      updateProgress={update.progress}
      updateVersion={update.update?.version ?? null}
      onUpdateIndicatorClick={app.onUpdateIndicatorClick}
    />
  ) : undefined;

  return (
    <>
      <AppLayout
        user={user ?? undefined}
        api={api}
        breadcrumbs={breadcrumbs}
        onLogout={app.onLogout}
        onGoHome={app.onGoHome}
        selectedServerId={selectedServer ? selectedServer.id : null}
        onSelectServer={app.onSelectServer}
        autoSelectServer={app.autoSelectServer}
        backendReturns={backendReturns}
        headerActions={headerActions}
      >
        <main className={`app-main h-full min-h-0 ${selectedServer ? "p-3" : "p-0"}`}>
          {/* Nothing in the main column while a screen's chunk loads: the frame around it is there. */}
          <Suspense fallback={null}>
            {selectedServer ? (
              <LazyMessengerView api={api} group={selectedServer} />
            ) : user ? (
              <LazyHomeHub user={user} api={api} onUserUpdate={app.onUserUpdate} backendReturns={backendReturns} />
            ) : null}
          </Suspense>
        </main>
      </AppLayout>
      {update.showInstallPrompt && update.update && (
        <Suspense fallback={null}>
          <LazyUpdatePrompt
            version={update.update.version}
            notes={update.update.notes}
            installing={update.phase === "installing"}
            error={update.error}
            onInstall={() => void update.install()}
            onDismiss={update.dismissInstallPrompt}
          />
        </Suspense>
      )}
    </>
  );
}
