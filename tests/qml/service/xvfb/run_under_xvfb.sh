#!/usr/bin/env bash
# Runs a command on a private Xvfb display with the xcb platform, so the QML under test has a
# real window on a real X server; with --tray, a tray host (trayer) runs on that display first,
# so the program's tray icon is embedded in a real tray; with --wm, a window manager (openbox)
# manages the windows, as on a user's desktop.
#   run_under_xvfb.sh [--screen WIDTHxHEIGHT] [--tray] [--wm] COMMAND...
set -euo pipefail
geometry=1280x800
tray=
wm=
while [ $# -gt 0 ]; do
  case $1 in
    --screen) geometry=$2; shift 2 ;;
    --tray) tray=1; shift ;;
    --wm) wm=1; shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--screen WIDTHxHEIGHT] [--tray] [--wm] COMMAND..." >&2; exit 2; }

source "${BASH_SOURCE[0]%/*}/../../../support/xvfb.sh"
# Every child starts under setpriv --pdeathsig: it ends with this script, however the script
# ends, and never keeps ctest's output open after it.
work=$(mktemp -d)
trayer=
openbox=
cleanup() {
  [ -z "$trayer" ] || kill "$trayer" 2>/dev/null || true
  [ -z "$openbox" ] || kill "$openbox" 2>/dev/null || true
  [ -z "$vorn_xvfb_pid" ] || kill -KILL "$vorn_xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
vorn_xvfb_pid=
vorn_start_xvfb "$work" "${geometry}x24" || { echo "Xvfb did not start" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

if [ -n "$wm" ]; then
  setpriv --pdeathsig KILL -- openbox --sm-disable >"$work/openbox.log" 2>&1 &
  openbox=$!
  # It manages the screen once it has named itself on the root window.
  until=$((SECONDS + 30))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if [ "$SECONDS" -ge "$until" ] || ! kill -0 "$openbox" 2>/dev/null; then
      cat "$work/openbox.log" >&2
      echo "openbox did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
fi

if [ -n "$tray" ]; then
  # Without a session bus the program's icon goes to the X tray, never to a bus watcher.
  unset DBUS_SESSION_BUS_ADDRESS
  setpriv --pdeathsig KILL -- trayer --edge top --align right --widthtype request --height 32 --SetDockType true >"$work/trayer.log" 2>&1 &
  trayer=$!
  # Its dock window is there once it manages the tray.
  if ! timeout 30 xdotool search --sync --classname panel >/dev/null; then
    cat "$work/trayer.log" >&2
    echo "trayer did not start" >&2
    exit 1
  fi
fi

# On X the tray reaches the session bus, whose library keeps a read buffer to the end.
if [ -n "${LSAN_OPTIONS:-}" ]; then
  supp=${LSAN_OPTIONS#*suppressions=}
  supp=${supp%%:*}
  { [ ! -f "$supp" ] || cat "$supp"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="suppressions=$work/lsan.supp"
fi
"$@"
