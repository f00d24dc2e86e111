import { AppLayout } from "./layout/AppLayout";
import { TitlebarUserCluster } from "./account/TitlebarUserCluster";
import { useAppController } from "./app/useAppController";
import { AuthScreen } from "../session";
import { MessengerView } from "../messenger";
import { HomeHub } from "../hub";
import { UpdatePrompt } from "../update";

const centredClass = "flex h-full items-center justify-center overflow-auto p-6";

/** The root view: picks the screen and hands the session down. */
export function App() {
  const app = useAppController();
  const { user, api, update, selectedServer, breadcrumbs } = app;

  if (app.screen === "restoring") {
    return (
      <AppLayout sidebarOnly breadcrumbs={breadcrumbs}>
        <div className={centredClass}>
          <p className="text-sm text-slate-400">Загрузка…</p>
        </div>
      </AppLayout>
    );
  }

  if (app.screen === "signed-out") {
    return (
      <AppLayout sidebarOnly breadcrumbs={breadcrumbs}>
        <div className={centredClass}>
          <AuthScreen onAuthenticated={app.onAuthenticated} />
        </div>
      </AppLayout>
    );
  }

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
        headerActions={headerActions}
      >
        <main className={`app-main h-full min-h-0 ${selectedServer ? "p-3" : "p-0"}`}>
          {selectedServer ? (
            <MessengerView api={api} group={selectedServer} />
          ) : user ? (
            <HomeHub user={user} api={api} onUserUpdate={app.onUserUpdate} />
          ) : null}
        </main>
      </AppLayout>
      {update.showInstallPrompt && update.update && (
        <UpdatePrompt
          version={update.update.version}
          notes={update.update.notes}
          installing={update.phase === "installing"}
          error={update.error}
          onInstall={() => void update.install()}
          onDismiss={update.dismissInstallPrompt}
        />
      )}
    </>
  );
}
