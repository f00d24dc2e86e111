import { ChatIcon, stopMouseDown } from "../../ui";

/** Has no action yet: a press changes nothing and sends nothing. */
export function ChatButton() {
  return (
    <button type="button" className="titlebar-cluster-btn" aria-label="Чат" onMouseDown={stopMouseDown}>
      <ChatIcon />
    </button>
  );
}
