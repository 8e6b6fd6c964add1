#!/usr/bin/env bash
# start_under_churn.sh [RUNS] [PEERS] [BUILD]: run as root from the project root after the build
# folder BUILD (default build/run, from scripts/run) is built and staged. Starts a private
# stand-in service (scenario `ok`) on the staged socket and a private Xvfb, then times the
# staged vorn-gui from launch to "Established connection with product" in its trace and to its
# main page ("main window shown"), RUNS times (default 5) alone, then RUNS times while PEERS
# (default 4) role-less processes of uid 65534 connect and close in a tight loop
# (service_limits_bench --churn), then RUNS times while one process of the program's own uid does
# (--churn-own), never sending: it shares the program's cap of connections and its budget of
# unused ones. Prints the medians side by side and how many starts connected within 1 s. A start
# that has not connected by the end of the script's wait for it counts as failed, and the script
# then exits non-zero.
# SERVICE=PATH measures another vorn-standin-service.
set -u
runs=${1:-5}
peers=${2:-4}
build=$PWD/${3:-build/run}
stage=$build/stage
program=$stage/opt/ornaveld/vorn/libexec/vorn-gui
service=${SERVICE:-$build/platform/product_service/vorn-standin-service}
churner=$build/bench/product_service/service_limits_bench
socket=$stage/var/run/bl4control
traces=$stage/var/log/ornaveld/vorn-user/$(id -u)
[ -x "$program" ] && [ -x "$service" ] && [ -x "$churner" ] || { echo "start_under_churn: build and stage $build first"; exit 1; }
[ "$(id -u)" = 0 ] || { echo "start_under_churn: needs root to churn as uid 65534"; exit 1; }
if "$service" ctl --socket "$socket" state >/dev/null 2>&1; then
  echo "start_under_churn: a service already answers on $socket; stop it first"; exit 1
fi
work=$(mktemp -d)
pids=()
# Each child reaped: none outlives the script, and the shell reports no job it killed.
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done; for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
setpriv --pdeathsig KILL -- Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do [ "$(wc -l <"$work/display")" -ge 1 ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
# The trace's information lines, the connection's among them.
export QEL_ENABLE_ALL_COMPONENTS_LOGGING=
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
mkdir -p "$(dirname "$socket")" "$stage/tmp"
setpriv --pdeathsig KILL -- "$service" serve --scenario ok --socket "$socket" --state "$work/state" >"$work/service.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do "$service" ctl --socket "$socket" state >/dev/null 2>&1 && break; sleep 0.05; done
# uid 65534 reaches the socket through its folder.
chmod 755 "$(dirname "$socket")"

# time_runs LABEL: RUNS launches; appends "established shown" seconds per run to $work/LABEL,
# and a line to $work/LABEL.failed per start that never connected or never showed its page.
failed=0
time_runs() {
  : >"$work/$1"; : >"$work/$1.failed"
  for run in $(seq "$runs"); do
    rm -f "$stage/tmp/.vorn-gui-$(id -u).pid"
    log=$work/gui.$1.$run.log
    t0=$(date +%s.%N)
    "$program" >"$log" 2>&1 & pid=$!
    established= shown=
    for _ in $(seq 3000); do
      if [ -z "$established" ] && cat "$traces"/vorn-gui."$pid".* 2>/dev/null | grep -qF "Established connection with product"; then
        established=$(date +%s.%N)
      fi
      if [ -z "$shown" ] && grep -q "main window shown" "$log"; then shown=$(date +%s.%N); fi
      [ -n "$established" ] && [ -n "$shown" ] && break
      sleep 0.005
    done
    kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    if [ -z "$established" ] || [ -z "$shown" ]; then
      echo "$1 run $run: no connection or no main page ($(cut -d' ' -f1-3 /proc/loadavg))"; tail -5 "$log"
      echo "$run" >>"$work/$1.failed"; failed=1; continue
    fi
    e=$(echo "$established - $t0" | bc); s=$(echo "$shown - $t0" | bc)
    echo "$e $s" >>"$work/$1"
    echo "$1 run $run: established ${e} s, main page ${s} s ($(cut -d' ' -f1-3 /proc/loadavg))"
  done
}
median() { sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

time_runs alone
setpriv --pdeathsig KILL -- "$churner" --churn "$peers" --socket "$socket" & churning=$!; pids+=($churning)
sleep 1
time_runs churn
kill -KILL "$churning"; wait "$churning" 2>/dev/null
setpriv --pdeathsig KILL -- "$churner" --churn-own 1 --socket "$socket" & pids+=($!)
sleep 1
time_runs own
for label in alone churn own; do
  within=$(awk '$1 <= 1 {n++} END {print n+0}' "$work/$label")
  echo "$label: established median $(cut -d' ' -f1 "$work/$label" | median) s, main page median $(cut -d' ' -f2 "$work/$label" | median) s; connected within 1 s in $within of $runs starts ($(wc -l <"$work/$label.failed") never connected)"
done
echo "(targets: under churn within 1 s of alone, $peers churning peers of uid 65534; beside one churning process of the program's own uid, connected within 1 s in $runs of $runs starts)"
exit "$failed"
