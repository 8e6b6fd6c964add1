# Sourced by the tests that run the staged program from outside, first thing after set -euo
# pipefail:  source .../staged_program.sh <stage folder>
# Sets the staged paths (program, socket, lock, title), a private work folder with its own home,
# settings and runtime folder, the software renderer, poll, and what every such test does with
# its children, its failures and the program's window.

# Whatever descriptors the caller left open are not the program's; start it without them.
# (bash has read this whole file before it runs a line of it.)
for fd in /proc/$$/fd/*; do
  n=${fd##*/}
  if [ "$n" -gt 2 ]; then eval "exec $n>&-" 2>/dev/null || true; fi
done

stage=$1
program="$stage/opt/ornaveld/vorn/libexec/vorn-gui"
socket="$stage/var/run/bl4control"
uid=$(id -u)
lock="$stage/tmp/.vorn-gui-$uid.pid"
title="Ornaveld Vorn 12.3"
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$HOME" "$XDG_RUNTIME_DIR" "$stage/tmp" "$(dirname "$socket")"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export QT_QUICK_BACKEND=software

# poll <seconds> <command...>: true once the command succeeds, false when the time is up.
poll() {
  local until=$((SECONDS + $1)); shift
  while ! "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.05
  done
}

# Every child starts under setpriv --pdeathsig: it ends with this script, however the script
# ends, and never keeps ctest's output open after it. A stopped service is let go on first. Each
# is reaped: none outlives the script, and the shell reports no job it killed.
pids=()
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill -CONT "$service_pid" 2>/dev/null || true
    kill -KILL "$service_pid" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in $service_pid "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Ends the test with every log it wrote.
fail() {
  echo "FAIL!  : $*" >&2
  for log in "$work"/*.log; do [ ! -s "$log" ] || { echo "--- $log" >&2; cat "$log" >&2; }; done
  exit 1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }
running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }
# logged <log name> <text>: the log in the work folder holds the text.
logged() { grep -qF -- "$2" "$work/$1.log"; }

# The program's top window, and whether it is shown.
window_id() { xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\":" 'index($0, t) {print $1; exit}'; }
mapped() {
  local id; id=$(window_id); [ -n "$id" ] || return 1
  xwininfo -id "$id" | grep -q 'Map State: IsViewable'
}
