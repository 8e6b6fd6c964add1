# shellcheck shell=bash
# Sourced by the idle benchmarks (popup-idle, dialog-idle), never run: the staged program of
# scripts/run on a private Xvfb against the quiet `ok` stand-in service, and what a stretch of
# its idling costs. Run from the project root.
#
# idle_init NAME TOOL...   checks the stage and the tools, makes $work, reaps every child at exit
# idle_spawn CMD...        starts CMD in the background, killed with the script; its pid in $!
# idle_display             a 1920 x 1080 Xvfb, exported as DISPLAY (with HOME and XDG_CONFIG_HOME
#                          in $work, so no user's settings take part)
# idle_service             the `ok` stand-in on the staged socket; `ctl ARGS...` speaks to it
# idle_program ARGS...     the staged program, settled; its pid in $pid
# measure                  "TICKS SWITCHES" over $seconds: CPU ticks (utime + stime, 1/100 s, from
#                          /proc/PID/stat) and context switches (voluntary and not, every
#                          thread's, from /proc/PID/task/*/status)
# median N...              the median of the numbers
# per10 A B                (A - B) scaled to 10 s of $seconds, one decimal

build=build/run
stage="$PWD/$build/stage"
prog="$stage/opt/ornaveld/vorn/libexec/vorn-gui"
service="$PWD/$build/platform/product_service/vorn-standin-service"
socket="$stage/var/run/bl4control"
pids=()
# Set by the caller: the length of a stretch.
seconds=${seconds:-10}

idle_init() {
  idle_name=$1
  shift
  if [ ! -x "$prog" ] || [ ! -x "$service" ]; then
    echo "$idle_name: no staged program in $build (run scripts/run once)"; exit 1
  fi
  local tool
  for tool in Xvfb xdotool xwininfo "$@"; do
    command -v "$tool" >/dev/null || { echo "$idle_name: needs $tool"; exit 1; }
  done
  if "$service" ctl --socket "$socket" state >/dev/null 2>&1; then
    echo "$idle_name: a service already answers on $socket; stop it first"; exit 1
  fi
  work=$(mktemp -d)
  trap idle_cleanup EXIT
}

# Each child reaped: none outlives the script.
idle_cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}

idle_spawn() {
  setpriv --pdeathsig KILL -- "$@" >/dev/null 2>&1 &
  pids+=($!)
}

idle_display() {
  setpriv --pdeathsig KILL -- Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  local _
  for _ in $(seq 100); do [ "$(wc -l <"$work/display")" -ge 1 ] && break; sleep 0.1; done
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config"
  unset QT_QPA_PLATFORM
}

ctl() { "$service" ctl --socket "$socket" "$@"; }

idle_service() {
  mkdir -p "$(dirname "$socket")"
  setpriv --pdeathsig KILL -- "$service" serve --scenario ok --socket "$socket" --state "$work/state" \
    >"$work/service.log" 2>&1 &
  pids+=($!)
  local _
  for _ in $(seq 100); do ctl state >/dev/null 2>&1 && break; sleep 0.1; done
}

idle_program() {
  rm -f "$stage/tmp/.vorn-gui-$(id -u).pid"
  "$prog" "$@" >"$work/gui.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  # Settled: connected (the first check comes after 1 s), the models subscribed, past the
  # start-up work.
  sleep 5
  kill -0 "$pid" 2>/dev/null || { echo "$idle_name: the program ended"; cat "$work/gui.log"; exit 1; }
}

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
switches() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n}'; }
measure() {
  local t0 s0 t1 s1
  t0=$(ticks); s0=$(switches); sleep "$seconds"; t1=$(ticks); s1=$(switches)
  echo "$((t1 - t0)) $((s1 - s0))"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
per10() { echo "scale=1; ($1 - $2) * 10 / $seconds" | bc; }
