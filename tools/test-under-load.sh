#!/usr/bin/env bash
# Runs `make test` on a deliberately slow machine, to show that no suite depends on speed:
#   tools/test-under-load.sh            one busy loop per core while the suites run
#   tools/test-under-load.sh --pinned   the suites pinned to two cores (taskset -c 0,1), no extra load
#   tools/test-under-load.sh --busy N   N busy loops instead of one per core
# The busy loops are started here and ended here, also when the run is interrupted. The last line
# is the suites' summary with the wall-clock time of the run. Exits with `make test`'s status.
set -uo pipefail
cd "$(dirname "$0")/.."

mode=busy
loops=$(nproc)
while (($#)); do
  case $1 in
    --pinned) mode=pinned ;;
    --busy)
      mode=busy
      [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "usage: $0 [--pinned | --busy N]" >&2; exit 2; }
      loops=$2
      shift
      ;;
    *) echo "usage: $0 [--pinned | --busy N]" >&2; exit 2 ;;
  esac
  shift
done

busy_pids=()
end_load() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${busy_pids[@]}"; do wait "$pid" 2>/dev/null; done
  busy_pids=()
}
trap end_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

run=(make test)
if [[ $mode == pinned ]]; then
  command -v taskset >/dev/null || { echo "taskset is missing (util-linux)" >&2; exit 2; }
  run=(taskset -c 0,1 make test)
  label="pinned to cores 0,1"
else
  for ((i = 0; i < loops; i++)); do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  label="with $loops busy loops on $(nproc) cores"
fi

log=$(mktemp -t tarvo-test-under-load.XXXXXX)
echo "test-under-load: ${run[*]} $label (log: $log)"
started=$(date +%s)
"${run[@]}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
elapsed=$(($(date +%s) - started))
end_load

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
echo "test-under-load ($label): ${summary:-no summary line} in $((elapsed / 60))m $((elapsed % 60))s"
exit "$status"
