import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { lateAnswerGuard } from "../../hooks";
import { hostVoice } from "./hostVoice";
import type { AudioInput, HostConnectionState, HostMicrophone } from "./hostVoice";
import { LeaveIcon, MicrophoneIcon, MicrophoneOffIcon } from "./icons";
import { loadUserChoices, saveUserChoices } from "./userChoices";
import type { UserChoices } from "./userChoices";

const NARROW = "(max-width: 760px)";
const MENU_GAP = 6;
const MENU_MARGIN = 5;

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.matchMedia?.(NARROW).matches ?? false);
  useEffect(() => {
    const query = window.matchMedia?.(NARROW);
    if (!query) return;
    const changed = () => setNarrow(query.matches);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, []);
  return narrow;
}

interface HostControlBarProps {
  connection: HostConnectionState;
  microphone: HostMicrophone;
}

/** The control bar of the window's room: microphone toggle with its device menu, Leave. */
export function HostControlBar({ connection, microphone }: HostControlBarProps) {
  const narrow = useNarrow();
  // Nothing on screen depends on the stored choices, so they live outside the render state.
  const choices = useRef<UserChoices | null>(null);
  const [switching, setSwitching] = useState(false);

  const remember = (change: Partial<UserChoices>) => {
    if (!choices.current) return;
    choices.current = { ...choices.current, ...change };
    saveUserChoices(choices.current);
  };

  // Defaults overlaid with what is stored, written back as soon as the bar shows; then every change
  // of the active input is stored, the start at joining included.
  const activeDevice = microphone.deviceId;
  useEffect(() => {
    choices.current ??= loadUserChoices();
    if (activeDevice) remember({ audioDeviceId: activeDevice });
  }, [activeDevice]);

  const toggle = () => {
    const next = !microphone.enabled;
    setSwitching(true);
    hostVoice
      .setMicrophone(next)
      .then(() => remember({ audioEnabled: next }))
      .catch(() => undefined)
      .finally(() => setSwitching(false));
  };

  return (
    <div className="lk-control-bar">
      {microphone.allowed && (
        <div className="lk-button-group">
          <button
            className="lk-button"
            aria-pressed={microphone.enabled}
            data-lk-source="microphone"
            data-lk-enabled={microphone.enabled}
            disabled={switching || microphone.pending}
            onClick={toggle}
          >
            {microphone.enabled ? <MicrophoneIcon /> : <MicrophoneOffIcon />}
            {!narrow && "Microphone"}
          </button>
          <DeviceMenu activeDevice={activeDevice} />
        </div>
      )}
      <button
        className="lk-disconnect-button"
        disabled={connection === "disconnected"}
        onClick={() => void hostVoice.leave().catch(() => undefined)}
      >
        <LeaveIcon />
        {!narrow && "Leave"}
      </button>
      {/* The host plays the room's audio itself, so playback is never refused here. */}
      <button className="lk-start-audio-button lk-start-audio-button" style={{ display: "none" }}>
        Start Audio
      </button>
    </div>
  );
}

function DeviceMenu({ activeDevice }: { activeDevice: string }) {
  const [open, setOpen] = useState(false);
  const [inputs, setInputs] = useState<AudioInput[]>([]);
  const [place, setPlace] = useState<{ left: number; top: number }>({ left: 0, top: 0 });
  const group = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const guard = lateAnswerGuard();
    hostVoice
      .listInputs()
      .then((list) => {
        if (!guard.isLate()) setInputs(list);
      })
      .catch(() => undefined);
    const outside = (event: MouseEvent) => {
      if (group.current && !group.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("click", outside);
    return () => {
      guard.end();
      document.removeEventListener("click", outside);
    };
  }, [open]);

  // Above the button with a small gap, below it when there is no room above, and inside the column.
  useLayoutEffect(() => {
    if (!open || !group.current || !menu.current) return;
    const button = group.current.getBoundingClientRect();
    const box = menu.current.getBoundingClientRect();
    const column = group.current.closest("section")?.getBoundingClientRect() ?? {
      left: 0,
      top: 0,
      right: window.innerWidth,
    };
    let top = -box.height - MENU_GAP;
    if (button.top + top < column.top + MENU_MARGIN) top = button.height + MENU_GAP;
    let left = (button.width - box.width) / 2;
    const minLeft = column.left + MENU_MARGIN - button.left;
    const maxLeft = column.right - MENU_MARGIN - box.width - button.left;
    left = Math.max(minLeft, Math.min(left, maxLeft));
    setPlace({ left, top });
  }, [open, inputs]);

  const pick = (deviceId: string) => {
    hostVoice
      .pickInput(deviceId)
      .then(() => setOpen(false))
      .catch(() => undefined);
  };

  return (
    <div className="lk-button-group-menu" ref={group}>
      <button className="lk-button lk-button-menu" aria-pressed={false} onClick={() => setOpen((o) => !o)} />
      <div
        className="lk-device-menu"
        ref={menu}
        style={{ visibility: open ? "visible" : "hidden", left: `${place.left}px`, top: `${place.top}px` }}
      >
        <ul className="lk-media-device-select lk-list">
          {inputs.map((input) => {
            const active = input.deviceId === activeDevice;
            return (
              <li key={input.deviceId} id={input.deviceId} data-lk-active={active} aria-selected={active} role="option">
                <button className="lk-button" onClick={() => pick(input.deviceId)}>
                  {input.label}
                </button>
              </li>
            );
          })}
        </ul>
      </div>
    </div>
  );
}
