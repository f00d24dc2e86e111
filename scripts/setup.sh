#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages and the npm
# registry only. Idempotent: with everything present it touches no network.
set -euo pipefail
cd "$(dirname "$0")/.."

# fonts-noto-color-emoji: the webview has no emoji of its own; without a colour emoji font the 🎤 of a
# voice row and the emoji of statuses and banners show as empty boxes.
# The GStreamer packages carry the voice room's media in the host (the webview has no WebRTC):
# webrtcbin with libnice for the peer connection, Opus and RTP, the sound server's source and sink;
# gstreamer1.0-tools gives the media fake a participant whose microphone is a tone (gst-launch-1.0).
# libvips-dev: the picture decoder's library, which decodes pictures from others outside the window;
# libseccomp-dev: the system-call filter the decoder seals itself with once its libraries are loaded.
PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libsodium-dev libbrotli-dev libsqlite3-dev
  nlohmann-json3-dev libcurl4-openssl-dev zlib1g-dev libgtest-dev openssl
  xvfb webkit2gtk-driver minisign imagemagick chromium openbox xdotool sqlite3
  nodejs npm xauth dbus-x11 fonts-dejavu-core fonts-noto-color-emoji
  libsoup-3.0-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  gstreamer1.0-pulseaudio gstreamer1.0-tools libvips-dev libseccomp-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node may come from outside Debian's packages (a newer node already on PATH serves).
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get update -qq; then
    echo "setup: apt-get update failed" >&2
    exit 1
  fi
  if ! apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/tarvo-apt.log 2>&1; then
    tail -n 30 /tmp/tarvo-apt.log >&2
    echo "setup: could not install: ${missing[*]} (log: /tmp/tarvo-apt.log)" >&2
    exit 1
  fi
fi

# 20.15 brought zlib.crc32, which the picture and archive writers of the tools and tests use.
if ! node -e 'process.exit(typeof require("node:zlib").crc32 === "function" ? 0 : 1)'; then
  echo "setup: Node 20.15 or newer is needed, found $(node --version)" >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
for dir in web tests; do
  stamp="$dir/node_modules/.tarvo-lock-stamp"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
