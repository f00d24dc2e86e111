#!/usr/bin/env bash
# Opens the window for a person to look at: starts the local test backend on 127.0.0.1:3001
# (unless something already listens there), then the program. Without a display it runs under
# Xvfb and writes a screenshot of the screen once the window is up. Runs until the window closes;
# Ctrl-C stops everything this script started.
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
program=$BUILD_DIR/src/tarvo
backend_port=3001

if [[ ! -x $program ]]; then
  echo "run: $program is missing; build it first (make build)" >&2
  exit 1
fi

backend_pid= xvfb_pid= app_pid= tmp=
cleanup() {
  trap - EXIT INT TERM
  for pid in $app_pid $backend_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
  done
  for pid in $app_pid $backend_pid $xvfb_pid; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  done
  [[ -n $tmp ]] && rm -rf "$tmp"
}
trap cleanup EXIT
trap 'echo; echo "run: stopping"; exit 130' INT TERM

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_until() {
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

if listening $backend_port; then
  echo "run: something already listens on 127.0.0.1:$backend_port; the window will use it as the backend"
elif [[ -f tests/backend/server.mjs ]]; then
  # Admitting only the window's origin, as a real backend may.
  node tests/backend/server.mjs --port $backend_port --allow-origin tarvo://localhost &
  backend_pid=$!
  if wait_until 100 listening $backend_port; then
    echo "run: test backend on http://127.0.0.1:$backend_port"
  else
    echo "run: the test backend did not start; the window opens without it" >&2
  fi
else
  echo "run: no test backend in tests/backend/server.mjs; the window opens without it" >&2
fi

headless=
if [[ -z ${DISPLAY:-} ]]; then
  headless=1
  tmp=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  xvfb_pid=$!
  if ! wait_until 100 grep -q . "$tmp/display"; then
    echo "run: Xvfb did not start:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"
  echo "run: no DISPLAY; running under Xvfb on $DISPLAY"
fi

# The media server's secret is the backend's business; the window never needs it.
env -u LIVEKIT_API_SECRET "$program" &
app_pid=$!

window_up() { xdotool search --onlyvisible --pid "$app_pid" >/dev/null 2>&1; }
if ! wait_until 300 window_up; then
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"
    code=$?
    echo "run: the program ended during start-up (exit code $code)" >&2
    exit "$code"
  fi
  echo "run: no window after 30 s; still waiting for the program to end" >&2
else
  echo "run: window open (program pid $app_pid)"
fi

if [[ -n $headless ]] && kill -0 "$app_pid" 2>/dev/null; then
  # The window maps (a plain light-grey box), and then the page's dark background paints, well before
  # the UI has drawn its first screen (on a busy machine seconds before). Every screen's title bar
  # shows the current crumb in near-white text, a colour the dark background never reaches: take the
  # picture once there are such pixels, but only a few of them, as text is and the grey box is not.
  mkdir -p "$BUILD_DIR/screenshots"
  shot="$BUILD_DIR/screenshots/run-$(date +%Y%m%d-%H%M%S).png"
  ui_drawn() {
    import -display "$DISPLAY" -window root -depth 8 "rgb:$tmp/probe.rgb" 2>/dev/null &&
      node -e '
        const px = require("fs").readFileSync(process.argv[1]);
        let bright = 0;
        for (let i = 0; i + 2 < px.length; i += 3) if (px[i] >= 230 && px[i + 1] >= 230 && px[i + 2] >= 230) bright++;
        process.exit(bright >= 20 && bright < px.length / 3 / 20 ? 0 : 1);' "$tmp/probe.rgb"
  }
  if wait_until 100 eval 'ui_drawn || { sleep 0.5; false; }'; then
    # One more moment for the pictures that arrive after the first paint (the logo).
    sleep 1
    import -display "$DISPLAY" -window root "$shot" 2>/dev/null
    echo "run: screenshot: $(realpath "$shot")"
  elif import -display "$DISPLAY" -window root "$shot" 2>/dev/null; then
    echo "run: screenshot (the UI had not drawn its first screen in time): $(realpath "$shot")"
  else
    echo "run: could not take a screenshot" >&2
  fi
  rm -f "$tmp/probe.rgb"
  echo "run: the window stays open under Xvfb; press Ctrl-C to stop"
fi

wait "$app_pid"
code=$?
app_pid=
echo "run: the program ended (exit code $code)"
exit "$code"
