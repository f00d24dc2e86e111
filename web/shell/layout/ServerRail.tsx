import { useEffect, useState } from "react";
import type { ApiClient, Group } from "../../api";
import { usePictureCopy } from "../../pictures";
import { serverHue, serverLetter } from "./serverBadge";
import { useServerList } from "./useServerList";

export interface ServerRailProps {
  api: ApiClient;
  selectedId: number | null;
  onSelect: (group: Group) => void;
  autoSelectFirst?: boolean;
  /** Moves each time the backend comes back: a server list that has not come yet is asked for again. */
  backendReturns?: number;
}

// The rail's square, as the side rail's block sets it.
const ICON_BOX = { width: 28, height: 28 };

function ServerLetter({ server }: { server: Group }) {
  return (
    <span className="side-server-letter" style={{ background: `hsl(${serverHue(server.id)} 45% 38%)` }}>
      {serverLetter(typeof server.name === "string" ? server.name : "")}
    </span>
  );
}

/**
 * A server's picture, shown from its copy once that is made and decoded; until then, and for good when it is
 * refused (over a cap, an SVG, an address that is not read, a body that does not decode), the letter.
 */
function ServerPicture({ server, src }: { server: Group; src: string }) {
  const picture = usePictureCopy(src, ICON_BOX);
  const [failed, setFailed] = useState(false);
  if (failed || picture?.verdict !== "fits") return <ServerLetter server={server} />;
  return <img className="side-server-img" src={picture.src} alt="" onError={() => setFailed(true)} />;
}

export function ServerRail({ api, selectedId, onSelect, autoSelectFirst = false, backendReturns }: ServerRailProps) {
  const servers = useServerList(api, backendReturns);

  // Runs again whenever the selection becomes null, so whoever clears the selection clears the flag too.
  useEffect(() => {
    if (autoSelectFirst && servers.length > 0 && selectedId === null) onSelect(servers[0]);
  }, [servers, selectedId, onSelect, autoSelectFirst]);

  return (
    <nav className="side-servers" aria-label="Серверы">
      <ul className="side-servers-list">
        {servers.map((server) => {
          const active = selectedId === server.id;
          return (
            <li key={server.id}>
              <button
                type="button"
                className={active ? "side-server-btn side-server-btn--active" : "side-server-btn"}
                title={server.name}
                aria-label={server.name}
                aria-current={active ? "true" : undefined}
                onClick={() => onSelect(server)}
              >
                {typeof server.icon_url === "string" && server.icon_url !== "" ? (
                  // Keyed by the address, so a new address gets a new chance to load.
                  <ServerPicture key={server.icon_url} server={server} src={server.icon_url} />
                ) : (
                  <ServerLetter server={server} />
                )}
              </button>
            </li>
          );
        })}
        <li>
          <button
            type="button"
            className="side-server-btn side-server-btn--add"
            title="Добавить сервер"
            aria-label="Добавить сервер"
            disabled
          >
            <span className="side-server-plus">+</span>
          </button>
        </li>
      </ul>
    </nav>
  );
}
