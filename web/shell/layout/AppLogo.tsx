export function AppLogo() {
  return (
    <div className="app-logo" aria-hidden="true">
      <img src="/logo.svg" alt="" className="app-logo-img" width={22} height={22} />
    </div>
  );
}
