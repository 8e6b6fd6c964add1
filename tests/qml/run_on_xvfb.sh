#!/usr/bin/env bash
# Runs a command on a private Xvfb display of the given screen size, for tests that need a real
# screen geometry.
#   run_on_xvfb.sh <width>x<height> <command...>
set -euo pipefail

geometry=$1
shift
work=$(mktemp -d)
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
# Xvfb writes its display number once it accepts clients.
if ! read -r -t 30 number <"$work/display"; then
  cat "$work/xvfb.log" >&2
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$@"
