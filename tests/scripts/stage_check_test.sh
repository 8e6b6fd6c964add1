#!/usr/bin/env bash
# The scripts' stage check, asked 200 times of a built tree while every core is busy. A check that
# let its reader quit early failed 15-40 % of the time under load (cmake killed by SIGPIPE), and
# scripts/run then stopped before the window with "the program is not built yet".
# Usage: stage_check_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$1/scripts/targets.sh"
build=$2

busy=()
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
# The busy loops yield to everything else, so the other tests of a parallel run keep their pace.
for _ in $(seq "$(nproc)"); do
  nice -n 19 bash -c 'while :; do :; done' &
  busy+=($!)
done

# Four checks at a time, so that they also contend with one another.
failed=0
for batch in $(seq 50); do
  pids=()
  for _ in 1 2 3 4; do
    vorn_has_target "$build" stage &
    pids+=($!)
  done
  for p in "${pids[@]}"; do
    wait "$p" || { failed=$((failed + 1)); echo "a check of batch $batch failed"; }
  done
done
if vorn_has_target "$build" no-such-target-here; then
  echo "a target the tree does not have was found"
  exit 1
fi
echo "$failed of 200 checks failed"
[ "$failed" -eq 0 ]
