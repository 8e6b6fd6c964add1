# Sourced by the tests that run the staged program from outside, first thing after set -euo
# pipefail:  source .../staged_program.sh <stage folder>
# Sets the staged paths (program, socket, lock, title), a private work folder with its own home,
# settings and runtime folder, the software renderer, and poll.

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
