import { hubNavIcons } from "./navigation";

export interface NavIconProps {
  id: string;
  /** Shown as plain text when there is no picture for the id. */
  fallback: string;
}

export function NavIcon({ id, fallback }: NavIconProps) {
  const picture = Object.hasOwn(hubNavIcons, id) ? hubNavIcons[id as keyof typeof hubNavIcons] : undefined;
  if (!picture) return <>{fallback}</>;
  return <img src={picture} alt="" className="hub-nav-item-img" />;
}
