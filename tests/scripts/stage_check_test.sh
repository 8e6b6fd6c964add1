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
err=$(mktemp)
trap 'stop_busy; rm -f "$err"' EXIT
# The busy loops yield to everything else, so the other tests of a parallel run keep their pace.
for _ in $(seq "$(nproc)"); do
  nice -n 19 bash -c 'while :; do :; done' &
  busy+=($!)
done

failed=0
for i in $(seq 200); do
  if ! vorn_has_target "$build" stage 2>"$err"; then
    failed=$((failed + 1))
    echo "check $i failed: $(tr '\n' ' ' <"$err")"
  fi
done
if vorn_has_target "$build" no-such-target-here; then
  echo "a target the tree does not have was found"
  exit 1
fi
echo "$failed of 200 checks failed"
[ "$failed" -eq 0 ]
