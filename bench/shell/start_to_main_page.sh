#!/usr/bin/env bash
# start_to_main_page.sh [RUNS]: run from the project root after scripts/run has built the staged
# program. Starts a private stand-in service (scenario `ok`) on the staged socket and a private
# Xvfb, then times the staged vorn-gui from launch to its main page (the page's "main window
# shown" line), RUNS times (default 5). Prints the median and the target.
set -u
runs=${1:-5}
stage=$PWD/build/run/stage
program=$stage/opt/ornaveld/vorn/libexec/vorn-gui
service=$PWD/build/run/platform/product_service/vorn-standin-service
socket=$stage/var/run/bl4control
[ -x "$program" ] && [ -x "$service" ] || { echo "start_to_main_page: run scripts/run once first"; exit 1; }
if "$service" ctl --socket "$socket" state >/dev/null 2>&1; then
  echo "start_to_main_page: a service already answers on $socket; stop it first"; exit 1
fi
work=$(mktemp -d)
pids=()
# Each child reaped: none outlives the script, and the shell reports no job it killed.
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done; for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
# The server and the service end with this script, however it ends.
setpriv --pdeathsig KILL -- Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do [ "$(wc -l <"$work/display")" -ge 1 ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" HOME="$work" XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
mkdir -p "$(dirname "$socket")"
setpriv --pdeathsig KILL -- "$service" serve --scenario ok --socket "$socket" --state "$work/state" >"$work/service.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do "$service" ctl --socket "$socket" state >/dev/null 2>&1 && break; sleep 0.05; done

times=()
for run in $(seq "$runs"); do
  rm -f "$stage/tmp/.vorn-gui-$(id -u).pid"
  log=$work/gui.$run.log
  t0=$(date +%s.%N)
  "$program" >"$log" 2>&1 & pid=$!
  shown=
  for _ in $(seq 2000); do
    if grep -q "main window shown" "$log"; then shown=$(date +%s.%N); break; fi
    sleep 0.005
  done
  kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  [ -n "$shown" ] || { echo "run $run: the main page never showed"; cat "$log"; exit 1; }
  times+=("$(echo "$shown - $t0" | bc)")
  echo "run $run: ${times[-1]} s"
done
median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
echo "start to main page: median ${median} s over $runs runs (target <= 1.6 s; the first connection check comes after 1 s)"
