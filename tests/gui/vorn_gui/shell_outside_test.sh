#!/usr/bin/env bash
# Runs the staged vorn-gui on a private Xvfb display and checks the shell from outside: the first
# window, a second start, the hidden start, SIGTERM, the saved geometry and the restart after the
# installed executable is replaced. Every wait polls with a bounded timeout.
#   shell_outside_test.sh <stage folder>
set -euo pipefail

source "$(dirname "$0")/../../support/staged_program.sh" "$1"
settings="$XDG_CONFIG_HOME/ornaveld/vorn-gui.conf"

# A display of our own.
source "${BASH_SOURCE[0]%/*}/../../support/xvfb.sh"
vorn_start_xvfb "$work" 1920x1080x24 || fail "Xvfb did not start"
pids+=("$vorn_xvfb_pid")

# "x y width height" of the window's client area.
geometry() {
  xwininfo -id "$(window_id)" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
has_geometry() { [ "$(geometry)" = "$1" ]; }

start() {  # start <log name> [arguments...]; sets $pid
  local log=$1; shift
  setpriv --pdeathsig KILL -- "$program" "$@" >"$work/$log.out" 2>"$work/$log.err" &
  pid=$!
  pids+=("$pid")
}

stop_with_sigterm() {  # stop_with_sigterm <pid> <log name>
  local status=0
  kill -TERM "$1"
  poll 30 bash -c "! kill -0 $1 2>/dev/null" || fail "SIGTERM did not end the program"
  wait "$1" || status=$?
  [ "$status" -eq 1 ] || fail "SIGTERM gave status $status, expected 1"
  grep -q "Quick exit. temporary solution." "$work/$2.err" || fail "no quick-exit message on standard error"
  [ ! -e "$lock" ] || fail "the lock file $lock is left behind"
}

echo "1. fresh start: a 1000x580 window centred on the screen"
start first
started=$SECONDS
poll 60 mapped || { cat "$work/first.err" >&2; fail "no window mapped"; }
poll 10 has_geometry "460 250 1000 580" || fail "window geometry $(geometry), expected 460 250 1000 580"
[ -e "$lock" ] || fail "no lock file while running"
# How long a start takes to show its window; the hidden start is watched twice as long.
show_time=$((SECONDS - started + 1))

echo "2. a second start shows the running instance and exits with 0"
out=$("$program" 2>&1) || fail "second start failed: $out"
[ "$out" = "Already running instance with pid $pid has been notified" ] || fail "second start said: $out"

echo "3. SIGTERM: status 1, the quick-exit message, no lock file; the geometry is saved"
stop_with_sigterm "$pid" first
grep -q '^mainWindowWidth=1000$' "$settings" || fail "geometry not saved in $settings"

echo "4. the stored geometry is used on the next start"
printf '[General]\nmainWindowX=100\nmainWindowY=120\nmainWindowWidth=1100\nmainWindowHeight=700\n' >"$settings"
start stored
poll 60 mapped || fail "no window on the second run"
poll 10 has_geometry "100 120 1100 700" || fail "window geometry $(geometry), expected 100 120 1100 700"
stop_with_sigterm "$pid" stored

echo "5. --tray-only maps no window until a second start asks for it"
start tray --tray-only
poll 60 test -e "$lock" || fail "no lock file for the hidden start"
! poll $((2 * show_time)) mapped || fail "--tray-only mapped the window"
"$program" >/dev/null 2>&1 || fail "second start failed"
poll 30 mapped || fail "the second start did not show the hidden window"

echo "6. every descriptor of the running program is close-on-exec"
for info in /proc/"$pid"/fdinfo/*; do
  fd=${info##*/}
  [ "$fd" -le 2 ] && continue
  flags=$(awk '/^flags:/{print $2}' "$info" 2>/dev/null) || continue
  [ -n "$flags" ] || continue
  (( (8#$flags & 8#2000000) != 0 )) || fail "descriptor $fd ($(readlink /proc/"$pid"/fd/"$fd")) is inherited by children"
done

echo "7. replacing the installed executable restarts the program in place"
old_inode=$(stat -L -c %i /proc/"$pid"/exe)
cp "$program" "$program.new"
mv -f "$program.new" "$program"
new_inode=$(stat -c %i "$program")
new_exe() { [ "$(stat -L -c %i /proc/"$pid"/exe 2>/dev/null)" = "$new_inode" ]; }
poll 20 new_exe || fail "pid $pid did not re-execute the new executable (inode $old_inode)"
poll 60 test -e "$lock" || fail "the restarted program took no lock"
running "$pid" || fail "the restarted program is gone"
# It restarted hidden, with its arguments; a show request answers once it is up again.
"$program" >/dev/null 2>&1 || fail "second start after the restart failed"
poll 60 mapped || fail "the restarted program did not show its window"
stop_with_sigterm "$pid" tray

echo "PASS"
