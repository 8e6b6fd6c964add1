#!/usr/bin/env bash
# quit_with_service_stopped.sh [RUNS] [STAGE] [SERVICE]: run from the project root after
# scripts/run has built the staged program (or name a stage and a service binary, e.g. the test
# build's). Starts a private stand-in service (scenario `empty`) on the staged socket and a
# private Xvfb, then times the staged vorn-gui from SIGTERM to its exit with the service stopped
# (SIGSTOP a moment before the quit), RUNS times (default 5) for each page: the main page, and
# the scan tasks page (brought up by a custom scan, whose clean-up asks the service at the end).
# Prints the median per page and the target.
set -u
runs=${1:-5}
stage=${2:-$PWD/build/run/stage}
service=${3:-$PWD/build/run/platform/product_service/vorn-standin-service}
program=$stage/opt/ornaveld/vorn/libexec/vorn-gui
socket=$stage/var/run/bl4control
[ -x "$program" ] && [ -x "$service" ] || { echo "quit_with_service_stopped: run scripts/run once first"; exit 1; }
if "$service" ctl --socket "$socket" state >/dev/null 2>&1; then
  echo "quit_with_service_stopped: a service already answers on $socket; stop it first"; exit 1
fi
work=$(mktemp -d)
pids=()
service_pid=
# Each child reaped: none outlives the script, and the shell reports no job it killed.
trap '[ -z "$service_pid" ] || kill -CONT "$service_pid" 2>/dev/null; for p in "${pids[@]}" $service_pid; do kill -KILL "$p" 2>/dev/null; done; for p in "${pids[@]}" $service_pid; do wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
# The server and the service end with this script, however it ends.
setpriv --pdeathsig KILL -- Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do [ "$(wc -l <"$work/display")" -ge 1 ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" HOME="$work" XDG_CONFIG_HOME="$work/config"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
unset QT_QPA_PLATFORM
mkdir -p "$(dirname "$socket")"
setpriv --pdeathsig KILL -- "$service" serve --scenario empty --socket "$socket" --state "$work/state" >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do "$service" ctl --socket "$socket" state >/dev/null 2>&1 && break; sleep 0.05; done

now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_line() {  # wait_line <log> <text>: true once the line is there (30 s at most)
  for _ in $(seq 3000); do grep -qF "$2" "$1" && return 0; sleep 0.01; done
  return 1
}

for page in main scan; do
  times=()
  for run in $(seq "$runs"); do
    rm -f "$stage/tmp/.vorn-gui-$(id -u).pid"
    log=$work/gui.$page.$run.log
    "$program" >"$log" 2>&1 & pid=$!
    wait_line "$log" "main window shown" || { echo "run $run: the main page never showed"; cat "$log"; exit 1; }
    if [ $page = scan ]; then
      "$service" ctl --socket "$socket" temp-scan "$(id -u):me" scope=/srv >/dev/null
      wait_line "$log" "scan tasks shown" || { echo "run $run: the scan tasks page never showed"; cat "$log"; exit 1; }
    fi
    sleep 0.5
    kill -STOP "$service_pid"
    sleep 0.2
    t0=$(now_ms)
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
    times+=($(($(now_ms) - t0)))
    kill -CONT "$service_pid"
    echo "$page page, run $run: ${times[-1]} ms"
    # The service forgets the stopped connections' calls before the next run connects.
    "$service" ctl --socket "$socket" state >/dev/null 2>&1
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  echo "quit with the service stopped, $page page: median ${median} ms over $runs runs (target <= 1000 ms)"
done
