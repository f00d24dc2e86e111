#!/usr/bin/env bash
# Runs every suite, each writing JUnit XML, then prints one summary line over all of them.
# Exits non-zero when any suite fails or cannot run, finds no tests, or a test glob matches nothing.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${BUILD_DIR:-build}")
export TARVO_BUILD_DIR=${TARVO_BUILD_DIR:-$build_dir}
results=$build_dir/test-results
rm -rf "$results" && mkdir -p "$results"
status=0

run_suite() {
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then
    echo "=== $name: FAILED"
    status=1
  fi
}

run_suite "lint (eslint, prettier --check)" node tools/lint-report.mjs "$results/lint.xml"

run_suite "host unit tests (ctest)" \
  ctest --test-dir "$build_dir" --no-tests=error --output-on-failure --output-junit "$results/ctest.xml" -j "$(nproc)"

run_suite "web unit tests (vitest)" \
  bash -c "cd web && npx vitest run --reporter=default --reporter=junit --outputFile.junit=$results/vitest.xml"

node_suite() {
  local name=$1 pattern=$2
  shopt -s nullglob
  local files=($pattern)
  shopt -u nullglob
  if ((${#files[@]} == 0)); then
    # A suite that lost its files must not pass by running nothing.
    echo "=== $name: FAILED (no file matches $pattern)"
    status=1
    return
  fi
  run_suite "$name" node --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=junit --test-reporter-destination="$results/$(echo "$name" | tr -c 'a-z0-9' '-').xml" \
    "${files[@]}"
}

node_suite "test backend" "tests/backend/*.test.mjs"
node_suite "web UI in Chromium" "tests/web-e2e/*.test.mjs"
node_suite "window end to end" "tests/e2e/*.test.mjs"

node tools/test-summary.mjs "$results"/*.xml || status=1
exit $status
