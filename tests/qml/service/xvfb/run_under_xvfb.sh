#!/usr/bin/env bash
# Runs a command on a private Xvfb display with the xcb platform, so the QML under test has a
# real window on a real X server.
#   run_under_xvfb.sh COMMAND...
set -euo pipefail
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill -KILL "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb names the free display number it took.
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
until [ -s "$work/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# On X the tray reaches the session bus, whose library keeps a read buffer to the end.
if [ -n "${LSAN_OPTIONS:-}" ]; then
  supp=${LSAN_OPTIONS#*suppressions=}
  supp=${supp%%:*}
  { [ ! -f "$supp" ] || cat "$supp"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="suppressions=$work/lsan.supp"
fi
"$@"
