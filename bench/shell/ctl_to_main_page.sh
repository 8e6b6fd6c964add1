#!/usr/bin/env bash
# ctl_to_main_page.sh [BUILD]: run from the project root after the build folder BUILD (default
# build/run, from scripts/run) is built and staged. Starts a private stand-in service (scenario
# `ok`) on the staged socket, a private Xvfb and the staged vorn-gui; once its main page shows,
# runs the service's `ctl` commands that change what the main page shows, one after another, and
# times each from the command to the first change of the page's status panel as drawn on the
# screen (its text and colours, read from the screen every 20-60 ms), with the page left to
# settle between commands. A command whose change is not seen within 90 s is reported as such.
# Prints one line per command and exits non-zero when one was not seen.
# SERVICE=PATH measures another vorn-standin-service.
set -u
build=$PWD/${1:-build/run}
stage=$build/stage
program=$stage/opt/ornaveld/vorn/libexec/vorn-gui
service=${SERVICE:-$build/platform/product_service/vorn-standin-service}
socket=$stage/var/run/bl4control
[ -x "$program" ] && [ -x "$service" ] || { echo "ctl_to_main_page: build and stage $build first"; exit 1; }
command -v xdotool >/dev/null && command -v import >/dev/null || { echo "ctl_to_main_page: needs xdotool and imagemagick"; exit 1; }
if "$service" ctl --socket "$socket" state >/dev/null 2>&1; then
  echo "ctl_to_main_page: a service already answers on $socket; stop it first"; exit 1
fi
source "${BASH_SOURCE[0]%/*}/../../tests/support/xvfb.sh"
work=$(mktemp -d)
pids=()
# Each child reaped: none outlives the script, and the shell reports no job it killed.
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done; for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
vorn_start_xvfb "$work" 1280x800x24 || exit 1
pids+=("$vorn_xvfb_pid")
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
mkdir -p "$(dirname "$socket")" "$stage/tmp"
setpriv --pdeathsig KILL -- "$service" serve --scenario ok --socket "$socket" --state "$work/state" >"$work/service.log" 2>&1 & pids+=($!)
for _ in $(seq 100); do "$service" ctl --socket "$socket" state >/dev/null 2>&1 && break; sleep 0.05; done
ctl() { "$service" ctl --socket "$socket" "$@" >/dev/null || { echo "ctl_to_main_page: ctl $* refused"; exit 1; }; }

rm -f "$stage/tmp/.vorn-gui-$(id -u).pid"
setpriv --pdeathsig KILL -- "$program" >"$work/gui.log" 2>&1 & pids+=($!)
gui=${pids[-1]}
for _ in $(seq 600); do grep -q "main window shown" "$work/gui.log" && break; sleep 0.05; done
grep -q "main window shown" "$work/gui.log" || { echo "ctl_to_main_page: the main page never showed"; cat "$work/gui.log"; exit 1; }
window=$(xdotool search --sync --onlyvisible --pid "$gui" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")"
# The status panel's text and colour, right of its picture (whose glow is left alone).
panel="$((WIDTH * 62 / 100))x$((HEIGHT * 50 / 100))+$((WIDTH * 35 / 100))+$((HEIGHT * 4 / 100))"
look() { import -silent -window "$window" -crop "$panel" +repage rgb:- 2>/dev/null | md5sum | cut -c1-32; }
# settled: the panel unchanged over a whole second (its fades done).
settled() {
  local last now since
  last=$(look); since=$(date +%s.%N)
  while [ "$(echo "$(date +%s.%N) - $since < 1" | bc)" = 1 ]; do
    now=$(look)
    if [ "$now" != "$last" ]; then last=$now; since=$(date +%s.%N); fi
  done
}

missed=0
# step DESCRIPTION CTL-WORDS...: times the command to the panel's first change.
step() {
  local description=$1 before t0 seen=
  shift
  settled
  before=$(look)
  t0=$(date +%s.%N)
  ctl "$@"
  while [ "$(echo "$(date +%s.%N) - $t0 < 90" | bc)" = 1 ]; do
    if [ "$(look)" != "$before" ]; then seen=$(date +%s.%N); break; fi
  done
  if [ -n "$seen" ]; then
    printf '%-48s %6.2f s\n' "ctl $* ($description)" "$(echo "$seen - $t0" | bc)"
  else
    printf '%-48s not seen within 90 s\n' "ctl $* ($description)"
    missed=1
  fi
}

step "protection off" oas off
step "protection on" oas on
step "databases out of date" bases 2
step "databases up to date" bases 1
step "databases totally out of date" bases 3
step "databases up to date" bases 1
step "application restart" restart-state 5
step "no restart" restart-state 0
step "storage limit reached" backup-overflow 0
step "storage limit left" backup-overflow 1
exit "$missed"
