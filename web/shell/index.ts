export { App } from "./App";
export { getAppVersion } from "./account/getAppVersion";
export { AppLayout } from "./layout/AppLayout";
export { serverHue, serverLetter } from "./layout/serverBadge";
export { Titlebar } from "./titlebar/Titlebar";
export type { Breadcrumb } from "./titlebar/Breadcrumbs";
export { TitlebarUserCluster } from "./account/TitlebarUserCluster";
export { AccountMenu } from "./account/AccountMenu";
