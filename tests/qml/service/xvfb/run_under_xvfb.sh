#!/usr/bin/env bash
# Runs a command on a private Xvfb display with the xcb platform, so the QML under test has a
# real window on a real X server; with --tray, a tray host (trayer) runs on that display first,
# so the program's tray icon is embedded in a real tray; with --wm, a window manager (openbox)
# manages the windows, as on a user's desktop, and with --window-manager NAME the one named
# (openbox or metacity), for behaviour that depends on the window manager. --dpi gives the
# screen that resolution, --xft-dpi sets the desktop's font resolution (the Xft.dpi resource),
# and --panel puts a 30 px panel along the bottom edge that the window manager keeps clear of
# windows (the tray host, with --tray). --panel-at EDGE,SIZE,SCREEN (again for each) puts a panel
# of SIZE px along the EDGE (top, bottom, left or right) of screen number SCREEN (0 the primary),
# a dock window that reserves its strip as desktop panels do (_NET_WM_STRUT_PARTIAL counted from
# the edges of the whole X screen), the program VORN_DOCK_WINDOW names (tests/qml/service's
# vorn_dock_window).
# --second-screen adds a second monitor to the display (Xinerama, Qt's second screen); Xvfb puts
# both at the top left, so the second one is alone only where it reaches beyond the first.
# --beside puts a second monitor to the right of the first instead, as a desk with two screens
# has them: Xvfb cannot, so a nested server (Xephyr, its Xinerama laid out side by side) on the
# Xvfb display serves both, and everything runs on that one. --below puts it under the first,
# left edges aligned, the same way, and --left to the left of the first, tops aligned: the first,
# the primary screen, is then the right one.
# --resizable serves the one screen from a nested server whose size `xrandr -s WIDTHxHEIGHT`
# changes while the command runs (Xvfb keeps its size): a screen that changes under the program.
# --xsettings runs a settings daemon (xsettingsd) that publishes the desktop's font resolution as
# Xft/DPI, as desktops do beside the Xft.dpi resource (96 without --xft-dpi); it starts before the
# command, as Qt follows a daemon only when one is there at its start. VORN_XSETTINGS_CONFIG names
# its settings file and VORN_XSETTINGS_PID its process, for a test to change them (then SIGHUP).
# --xsettings-dpi DPI runs it publishing DPI whatever the resources say (none without --xft-dpi).
# --platform gives the list of platforms Qt tries, ',' between them where QT_QPA_PLATFORM takes
# ';' (so a CMake list can hold it): the X platform alone without it. No Wayland display answers.
# The program's settings file lives in a folder of the run's own.
# A run that reaches 60 s before VORN_TEST_TIMEOUT (ctest's limit for the test, which the tests'
# CMake files give; none where it is not set, as for a benchmark run by hand) prints the step it is at, what runs under it and, with gdb, each one's stacks, and
# goes on: ctest ends a test at its limit with no word of where it was.
#   run_under_xvfb.sh [--screen WIDTHxHEIGHT]
#                     [--second-screen WIDTHxHEIGHT | --beside WIDTHxHEIGHT | --below WIDTHxHEIGHT |
#                      --left WIDTHxHEIGHT | --resizable]
#                     [--dpi DPI] [--xft-dpi DPI] [--xsettings | --xsettings-dpi DPI] [--platform LIST] [--tray]
#                     [--wm | --window-manager NAME] [--panel] [--panel-at EDGE,SIZE,SCREEN]... COMMAND...
set -euo pipefail
usage="usage: $0 [--screen WIDTHxHEIGHT] [--second-screen WIDTHxHEIGHT | --beside WIDTHxHEIGHT | --below WIDTHxHEIGHT | --left WIDTHxHEIGHT | --resizable] [--dpi DPI] [--xft-dpi DPI] [--xsettings | --xsettings-dpi DPI] [--platform LIST] [--tray] [--wm | --window-manager NAME] [--panel] [--panel-at EDGE,SIZE,SCREEN]... COMMAND..."
geometry=1280x800
dpi=()
second=()
nested=()
xft_dpi=
xsettings=
xsettings_dpi=
platform=xcb
tray=
wm=
panel=
docks=()
while [ $# -gt 0 ]; do
  case $1 in
    --screen) geometry=$2; shift 2 ;;
    --second-screen) second=(+xinerama -extension RANDR -screen 1 "$2x24"); shift 2 ;;
    --beside|--below|--left) nested=("$1" "$2"); shift 2 ;;
    --resizable) nested=("$1"); shift ;;
    --dpi) dpi=(-dpi "$2"); shift 2 ;;
    --xft-dpi) xft_dpi=$2; shift 2 ;;
    --xsettings) xsettings=1; shift ;;
    --xsettings-dpi) xsettings=1; xsettings_dpi=$2; shift 2 ;;
    --platform) platform=${2//,/;}; shift 2 ;;
    --tray) tray=1; shift ;;
    --wm) wm=openbox; shift ;;
    --window-manager) wm=$2; shift 2 ;;
    --panel) panel=1; shift ;;
    --panel-at) docks+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
[ ${#nested[@]} -eq 0 ] || [ ${#second[@]} -eq 0 ] || { echo "${nested[0]} and --second-screen exclude each other" >&2; exit 2; }
case $wm in
  ''|openbox|metacity) ;;
  *) echo "no window manager $wm: openbox or metacity" >&2; exit 2 ;;
esac
# Only a window manager keeps windows off a panel.
[ -z "$panel" ] || [ -n "$wm" ] || { echo "--panel needs --wm" >&2; exit 2; }
if [ ${#docks[@]} -gt 0 ]; then
  [ -n "$wm" ] || { echo "--panel-at needs --wm" >&2; exit 2; }
  [ -x "${VORN_DOCK_WINDOW:-}" ] || { echo "--panel-at needs VORN_DOCK_WINDOW, the dock window program" >&2; exit 2; }
  for dock in "${docks[@]}"; do
    [[ $dock =~ ^(top|bottom|left|right),[1-9][0-9]*,[0-9]+$ ]] ||
      { echo "--panel-at $dock: EDGE,SIZE,SCREEN, EDGE one of top, bottom, left, right" >&2; exit 2; }
  done
fi

source "${BASH_SOURCE[0]%/*}/../../../support/xvfb.sh"
# Every child starts under setpriv --pdeathsig: it ends with this script, however the script
# ends, and never keeps ctest's output open after it.
work=$(mktemp -d)
trayer=
dock_pids=()
wm_pid=
xephyr=
daemon=
watchdog=
cleanup() {
  vorn_end_quietly $watchdog $daemon $trayer "${dock_pids[@]}" $wm_pid $xephyr $vorn_xvfb_pid
  rm -rf "$work"
}
trap cleanup EXIT
step() { printf '%s\n' "$*" >"$work/step"; }
# This script and the processes under it, but the report's own.
descendants() {
  ps -eo pid=,ppid= | awk -v root=$$ -v self="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = p; while (q in parent && q != root && q != self && q > 1) q = parent[q]
                              if (q == root && p != self) print p } }'
}
stuck_report() {
  local self=$BASHPID pids pid
  echo "run_under_xvfb: still at \"$(cat "$work/step")\" after $1 s; what runs under it:"
  pids=$(descendants "$self" | sort -n | paste -sd, -)
  [ -z "$pids" ] || ps -o pid,ppid,stat,wchan:32,etime,args -p "$pids"
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- ${log##*/}:"; tail -n 20 "$log"; }
  done
  command -v gdb >/dev/null || { echo "(no gdb: no stacks)"; return; }
  for pid in ${pids//,/ }; do
    case $(cat /proc/"$pid"/comm 2>/dev/null) in bash|sh|sleep|timeout|'') continue ;; esac
    echo "--- stacks of $pid ($(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null | cut -c1-160)):"
    timeout 30 gdb -batch -nx -p "$pid" -ex "thread apply all bt 40" 2>/dev/null | grep -E '^(Thread|#)'
  done
}
limit=${VORN_TEST_TIMEOUT:-0}
if [ "$limit" -gt 60 ]; then
  mkfifo "$work/never"
  # read waits in the shell itself, so no child of it holds ctest's output; it looks every 5 s
  # whether this script still runs, and ends with it however it ended.
  (
    until=$((SECONDS + limit - 60))
    while [ "$SECONDS" -lt "$until" ]; do
      read -r -t 5 <>"$work/never" || true
      kill -0 $$ 2>/dev/null || exit 0
    done
    stuck_report "$SECONDS" >&2
  ) &
  watchdog=$!
fi
step "starting Xvfb"
vorn_xvfb_pid=
vorn_start_xvfb "$work" "${geometry}x24" "${second[@]}" "${dpi[@]}" || { echo "Xvfb did not start" >&2; exit 1; }
if [ ${#nested[@]} -gt 0 ]; then
  # Its screens' windows on the Xvfb display; Qt reads a layout of two from Xinerama, as with
  # --second-screen, and the one resizable screen from RandR, which Xinerama would turn off. As
  # with Xvfb (support/xvfb.sh), a server whose display number was taken meanwhile is left
  # running while the next one starts, so that one takes another; three in all.
  case ${nested[0]} in
    --beside) screens=(-screen "$geometry" -origin "${geometry%x*},0" -screen "${nested[1]}" +xinerama -extension RANDR) ;;
    --below) screens=(-screen "$geometry" -origin "0,${geometry#*x}" -screen "${nested[1]}" +xinerama -extension RANDR) ;;
    # -origin places the screen that follows it.
    --left) screens=(-origin "${nested[1]%x*},0" -screen "$geometry" -origin 0,0 -screen "${nested[1]}" +xinerama
                     -extension RANDR) ;;
    --resizable) screens=(-screen "$geometry" -resizeable) ;;
  esac
  step "starting Xephyr"
  failed=()
  for attempt in 1 2 3; do
    : >"$work/xephyr.display"
    setpriv --pdeathsig KILL -- Xephyr -displayfd 5 "${screens[@]}" -no-host-grab "${dpi[@]}" -nolisten tcp -noreset \
      5>"$work/xephyr.display" >"$work/xephyr.$attempt.log" 2>&1 &
    xephyr=$!
    until=$((SECONDS + 60))
    until [ "$(wc -l <"$work/xephyr.display")" -ge 1 ] &&
          DISPLAY=":$(head -n1 "$work/xephyr.display")" timeout 10 xdpyinfo >/dev/null 2>&1; do
      if [ "$SECONDS" -ge "$until" ] || ! kill -0 "$xephyr" 2>/dev/null; then
        cat "$work/xephyr.$attempt.log" >&2
        failed+=("$xephyr")
        xephyr=
        break
      fi
      sleep 0.1
    done
    [ -z "$xephyr" ] || break
  done
  vorn_end_quietly "${failed[@]}"
  [ -n "$xephyr" ] || { echo "Xephyr did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/xephyr.display")"
fi
export QT_QPA_PLATFORM=$platform
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
# The resource database a desktop writes on the root window (as xrdb does).
if [ -n "$xft_dpi" ]; then
  step "setting Xft.dpi"
  timeout 30 xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$xft_dpi
" || { echo "the X server did not take Xft.dpi" >&2; exit 1; }
fi
if [ -n "$xsettings" ]; then
  step "starting the settings daemon"
  export VORN_XSETTINGS_CONFIG="$work/xsettingsd.conf"
  awk -v dpi="${xsettings_dpi:-${xft_dpi:-96}}" 'BEGIN { printf "Xft/DPI %d\n", dpi * 1024 + 0.5 }' >"$VORN_XSETTINGS_CONFIG"
  : >"$work/xsettingsd.log"
  setpriv --pdeathsig KILL -- xsettingsd -c "$VORN_XSETTINGS_CONFIG" >"$work/xsettingsd.log" 2>&1 &
  daemon=$!
  export VORN_XSETTINGS_PID=$daemon
  # It publishes once it owns the selection.
  until=$((SECONDS + 30))
  until grep -q "Took ownership of selection" "$work/xsettingsd.log"; do
    if [ "$SECONDS" -ge "$until" ] || ! kill -0 "$daemon" 2>/dev/null; then
      cat "$work/xsettingsd.log" >&2
      echo "xsettingsd did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
fi

if [ -n "$wm" ]; then
  step "starting $wm"
  if [ "$wm" = openbox ]; then
    setpriv --pdeathsig KILL -- openbox --sm-disable >"$work/wm.log" 2>&1 &
  else
    # Its settings in memory: without a session there is no settings service to reach.
    GSETTINGS_BACKEND=memory setpriv --pdeathsig KILL -- metacity --sm-disable --compositor=none \
      >"$work/wm.log" 2>&1 &
  fi
  wm_pid=$!
  # It manages the screen once it has named itself on the root window.
  until=$((SECONDS + 30))
  until timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if [ "$SECONDS" -ge "$until" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
      cat "$work/wm.log" >&2
      echo "$wm did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
fi

if [ -n "$tray" ] || [ -n "$panel" ]; then
  # Without a session bus the program's icon goes to the X tray, never to a bus watcher.
  unset DBUS_SESSION_BUS_ADDRESS
  step "starting the tray host"
  if [ -n "$panel" ]; then
    where=(--edge bottom --widthtype percent --width 100 --height 30 --SetPartialStrut true)
  else
    where=(--edge top --align right --widthtype request --height 32)
  fi
  setpriv --pdeathsig KILL -- trayer "${where[@]}" --SetDockType true >"$work/trayer.log" 2>&1 &
  trayer=$!
  # Its dock window is there once it manages the tray.
  if ! dock=$(timeout 30 xdotool search --sync --limit 1 --classname panel) || [ -z "$dock" ]; then
    cat "$work/trayer.log" >&2
    echo "trayer did not start" >&2
    exit 1
  fi
  # openbox reads the events that come while it starts into a queue of its own, and looks at
  # that queue again only when the server sends it another event: a dock mapped in that moment
  # stayed unmanaged, its strip part of the work area, until some later client stirred it. A
  # root property set anew is such an event (and costs any other window manager nothing).
  if [ -n "$wm" ] &&
     ! timeout 30 bash -c 'until xprop -root _NET_CLIENT_LIST | grep -qw "$0"; do
                             xprop -root -f _VORN_WAKE 32c -set _VORN_WAKE 1; sleep 0.1; done' \
       "$(printf '0x%x' "$dock")"; then
    xprop -root _NET_CLIENT_LIST >&2
    cat "$work/wm.log" "$work/trayer.log" >&2
    echo "$wm did not take the tray host's window" >&2
    exit 1
  fi
fi
if [ -n "$panel" ]; then
  step "waiting for the panel's strip"
  # The window manager takes the panel's strip out of its work area.
  width=${geometry%x*}
  height=${geometry#*x}
  if ! timeout 30 bash -c 'until xprop -root _NET_WORKAREA | grep -q "= 0, 0, $0, $1,"; do sleep 0.1; done' \
       "$width" "$((height - 30))"; then
    xprop -root _NET_WORKAREA >&2
    echo "the panel is not kept clear of windows" >&2
    exit 1
  fi
fi

if [ ${#docks[@]} -gt 0 ]; then
  step "starting the panels"
  # The screens as Xinerama's heads lay them out, the primary first; the whole root without heads.
  heads=()
  while read -r head; do heads+=("$head"); done < <(xdpyinfo -ext XINERAMA | sed -n 's/^ *head #[0-9]*: \([0-9]*x[0-9]*\) @ \([0-9-]*\),\([0-9-]*\)$/\1+\2+\3/p')
  [ ${#heads[@]} -gt 0 ] || heads=("$(xwininfo -root | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h "+0+0" }')")
  for dock in "${docks[@]}"; do
    IFS=, read -r edge size screen <<<"$dock"
    [ "$screen" -lt ${#heads[@]} ] || { echo "--panel-at $dock: there are ${#heads[@]} screens" >&2; exit 2; }
    setpriv --pdeathsig KILL -- "$VORN_DOCK_WINDOW" "$edge" "$size" "${heads[$screen]}" >"$work/dock.${#dock_pids[@]}.log" 2>&1 &
    dock_pids+=($!)
  done
  # Each is there once it has made its window and the window manager manages that; openbox may
  # need a stir, as above.
  docks_managed() {
    local log id list
    list=$(xprop -root _NET_CLIENT_LIST) || return 1
    for log in "$work"/dock.*.log; do
      id=$(grep -m1 -o '^0x[0-9a-f]*' "$log") || return 1
      grep -qw "$id" <<<"$list" || return 1
    done
  }
  until=$((SECONDS + 30))
  until docks_managed; do
    if [ "$SECONDS" -ge "$until" ]; then
      xprop -root _NET_CLIENT_LIST >&2
      cat "$work"/dock.*.log "$work/wm.log" >&2
      echo "$wm did not take the panels" >&2
      exit 1
    fi
    xprop -root -f _VORN_WAKE 32c -set _VORN_WAKE 1
    sleep 0.1
  done
fi

# On X the tray reaches the session bus, whose library keeps a read buffer to the end.
if [ -n "${LSAN_OPTIONS:-}" ]; then
  supp=${LSAN_OPTIONS#*suppressions=}
  supp=${supp%%:*}
  { [ ! -f "$supp" ] || cat "$supp"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
  export LSAN_OPTIONS="suppressions=$work/lsan.supp"
fi
step "running $*"
"$@"
