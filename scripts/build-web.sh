#!/usr/bin/env bash
# Builds the web UI into dist/, skipping the work when no source changed since the last build.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
stamp=build/.tarvo-web-stamp
sum=$(cd web && find . -path ./node_modules -prune -o -type f -print0 | grep -zv "^./node_modules" | sort -z | xargs -0 sha1sum | sha1sum | cut -c1-40)
if [[ -f "$stamp" && "$(cat "$stamp")" == "$sum" && -f dist/index.html ]]; then
  exit 0
fi
(cd web && npm run --silent build)
echo "$sum" >"$stamp"
