import { stopMouseDown } from "../../ui";

export interface Breadcrumb {
  label: string;
  onClick?: () => void;
}

export function Breadcrumbs({ items }: { items: Breadcrumb[] }) {
  if (items.length === 0) return null;
  return (
    <nav className="titlebar-breadcrumbs" aria-label="Путь" onMouseDown={stopMouseDown}>
      <ol className="titlebar-breadcrumbs-list">
        {items.map((item, index) => {
          const last = index === items.length - 1;
          return (
            <li key={`${index}:${item.label}`} className="titlebar-breadcrumbs-item">
              {index > 0 && (
                <span className="titlebar-breadcrumb-sep" aria-hidden="true">
                  ›
                </span>
              )}
              {item.onClick ? (
                <button type="button" className="titlebar-breadcrumb-segment" onClick={item.onClick}>
                  {item.label}
                </button>
              ) : last ? (
                <span className="titlebar-breadcrumb-segment titlebar-breadcrumb-current" aria-current="page">
                  {item.label}
                </span>
              ) : (
                <span className="titlebar-breadcrumb-segment">{item.label}</span>
              )}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
