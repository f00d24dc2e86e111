#!/usr/bin/env bash
# Runs every suite, each writing JUnit XML, then prints one summary line over all of them as the last line.
# Every suite's exit status goes into the summary too, so a suite that fails outside its test cases (an
# unhandled error, a file that throws at load, a runner that dies) is counted as a failure, and the line
# says "0 failed" exactly when this exits 0. A suite that lost its test files fails as well.
set -uo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${BUILD_DIR:-build}")
export TARVO_BUILD_DIR=${TARVO_BUILD_DIR:-$build_dir}
results=$build_dir/test-results
rm -rf "$results" && mkdir -p "$results"
suites=$results/suites.tsv
: >"$suites"

# run_suite NAME JUNIT_FILE OUTSIDE_FILE COMMAND...: OUTSIDE_FILE, when the suite writes it, says what
# failed outside its test cases.
run_suite() {
  local name=$1 junit=$2 outside_file=$3 status=0
  shift 3
  echo "=== $name"
  "$@" || status=$?
  ((status == 0)) || echo "=== $name: FAILED"
  local outside=""
  [[ -n $outside_file && -s $outside_file ]] && outside=$(tr '\t\n' '  ' <"$outside_file")
  printf '%s\t%s\t%s\t%s\n' "$name" "$status" "$junit" "$outside" >>"$suites"
}

run_suite "lint (eslint, prettier --check)" "$results/lint.xml" "" node tools/lint-report.mjs "$results/lint.xml"

run_suite "host unit tests (ctest)" "$results/ctest.xml" "" \
  ctest --test-dir "$build_dir" --no-tests=error --output-on-failure --output-junit "$results/ctest.xml" -j "$(nproc)"

run_suite "web unit tests (vitest)" "$results/vitest.xml" "$results/vitest-outside.txt" \
  env TARVO_VITEST_RUN_ERRORS="$results/vitest-outside.txt" bash -c "cd web && npx vitest run \
    --reporter=default --reporter=junit --reporter=../tools/vitest-run-errors.mjs \
    --outputFile.junit=$results/vitest.xml"

node_suite() {
  local name=$1 pattern=$2
  shopt -s nullglob
  local files=($pattern)
  shopt -u nullglob
  if ((${#files[@]} == 0)); then
    # A suite that lost its files must not pass by running nothing.
    echo "=== $name: FAILED (no file matches $pattern)"
    printf '%s\t1\t\t%s\n' "$name" "no file matches $pattern" >>"$suites"
    return
  fi
  local junit
  junit="$results/$(echo "$name" | tr -c 'a-z0-9' '-').xml"
  run_suite "$name" "$junit" "" node --test --test-concurrency=1 \
    --test-reporter=spec --test-reporter-destination=stdout \
    --test-reporter=junit --test-reporter-destination="$junit" \
    "${files[@]}"
}

node_suite "test tools" "tests/tools/*.test.mjs"
node_suite "test backend" "tests/backend/*.test.mjs"
node_suite "web UI in Chromium" "tests/web-e2e/*.test.mjs"
node_suite "window end to end" "tests/e2e/*.test.mjs"

node tools/test-summary.mjs "$suites"
