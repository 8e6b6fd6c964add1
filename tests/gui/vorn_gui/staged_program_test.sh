#!/usr/bin/env bash
# Runs the staged program from outside: vorn-gui <case> <program> <stage>
set -uo pipefail
case_name=$1
program=$2
stage=$3
uid=$(id -u)
lock="$stage/tmp/.vorn-gui-$uid.pid"
work=$(mktemp -d)
# Every child starts under setpriv --pdeathsig: it ends with this script, however the script
# ends, and never keeps ctest's output open after it.
children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL!  : $*" >&2; exit 1; }

# Runs the program in the foreground; status, standard output and error in $work.
run() {
  "$program" "$@" >"$work/out" 2>"$work/err"
  echo $? >"$work/status"
}
expect_status() { [ "$(cat "$work/status")" = "$1" ] || fail "status $(cat "$work/status"), expected $1; stderr: $(cat "$work/err")"; }
expect_one_error_line() {
  [ "$(wc -l <"$work/err")" = 1 ] || fail "expected one line on stderr, got: $(cat "$work/err")"
  grep -qF -- "$1" "$work/err" || fail "stderr lacks '$1': $(cat "$work/err")"
}

# Starts a first instance and waits until it holds the lock and handles SIGUSR1.
# Arguments are env's: variables to set (NAME=value) or unset (-u NAME).
start_first() {
  setpriv --pdeathsig KILL -- env "$@" "$program" >"$work/first.out" 2>"$work/first.err" &
  first=$!
  children+=("$first")
  await_first
}
await_first() {
  local i
  for i in $(seq 1 600); do
    if [ -f "$lock" ] && [ "$(cat "$lock")" = "$first" ]; then
      local blocked
      blocked=$(awk '/^SigCgt:/ {print $2}' "/proc/$first/status" 2>/dev/null)
      if [ -n "$blocked" ] && (( (16#$blocked >> 9) & 1 )); then return 0; fi
    fi
    kill -0 "$first" 2>/dev/null || fail "first instance ended: $(cat "$work/first.err")"
    sleep 0.1
  done
  fail "first instance never took the lock"
}

stop_first() {
  kill -TERM "$first"
  wait "$first"
  local status=$?
  # The interface always ends through its quick exit, with status 1.
  [ "$status" = 1 ] || fail "first instance ended with $status: $(cat "$work/first.err")"
  [ ! -e "$lock" ] || fail "lock file left behind"
}

rm -f "$lock"
case "$case_name" in
second_start_notifies_first)
  start_first
  [ "$(stat -c %a "$lock")" = 600 ] || fail "lock mode $(stat -c %a "$lock")"
  [ "$(wc -c <"$lock")" = "${#first}" ] || fail "lock file holds more than the pid"
  run
  expect_status 0
  [ "$(cat "$work/out")" = "Already running instance with pid $first has been notified" ] || fail "stdout: $(cat "$work/out")"
  kill -0 "$first" || fail "first instance did not survive the notification"
  stop_first
  ;;
missing_loader_library)
  # Hidden in a mount namespace of this run alone: other tests load the staged library at the
  # same time, and moving it away failed them.
  [ "$uid" = 0 ] || { echo "needs root to hide the loader library in a mount namespace"; exit 0; }
  libraries="$stage/opt/ornaveld/vorn/libarm64"
  mkdir "$work/real" "$work/hidden"
  for entry in "$libraries"/*; do
    name=$(basename "$entry")
    [ "$name" = libapp_core_legacy.so ] || ln -s "$work/real/$name" "$work/hidden/$name"
  done
  unshare --mount --propagation private -- sh -c \
    'mount --bind "$1" "$2" && mount --bind "$3" "$1" && exec "$4"' \
    hide "$libraries" "$work/real" "$work/hidden" "$program" >"$work/out" 2>"$work/err"
  echo $? >"$work/status"
  [ -e "$libraries/libapp_core_legacy.so" ] || fail "the staged library was hidden outside the run"
  expect_status 1
  [ "$(cat "$work/err")" = "Cannot create application loader. Code: 80010100" ] || fail "stderr: $(cat "$work/err")"
  [ ! -e "$lock" ] || fail "lock file left behind"
  ;;
logging_switch)
  traces="$stage/var/log/ornaveld/vorn-user/$uid"
  for value in unset empty; do
    if [ $value = unset ]; then
      start_first -u QEL_ENABLE_ALL_COMPONENTS_LOGGING
    else
      start_first QEL_ENABLE_ALL_COMPONENTS_LOGGING=
    fi
    stop_first
    files=$(ls "$traces"/vorn-gui."$first".* 2>/dev/null | wc -l)
    if [ $value = unset ]; then
      [ "$files" = 0 ] || fail "trace file written with tracing off"
    else
      [ "$files" -ge 1 ] || fail "no trace file with QEL_ENABLE_ALL_COMPONENTS_LOGGING set empty"
      grep -q 'InitSignalHandlers' "$traces"/vorn-gui."$first".* || fail "detail-level line missing"
    fi
  done
  ;;
planted_link_is_refused)
  ln -s "$work/target" "$lock"
  run
  rm -f "$lock"
  expect_status 1
  expect_one_error_line "Could not open pid"
  [ ! -e "$work/target" ] || fail "the link was followed"
  ;;
foreign_lock_file_is_refused)
  [ "$uid" = 0 ] || { echo "needs root to plant a file of another user"; exit 0; }
  printf '%s' "$$" >"$lock"
  chown 65534:65534 "$lock"
  run
  rm -f "$lock"
  expect_status 1
  expect_one_error_line "Could not open pid"
  ;;
planted_pids_are_not_signalled)
  # A process of another user (when we can make one), a process of ours that runs another
  # program, and pids that are no process at all: none of them may be told.
  stranger=
  if [ "$uid" = 0 ] && command -v setpriv >/dev/null; then
    setpriv --pdeathsig KILL --reuid 65534 --regid 65534 --clear-groups sleep 600 &
    stranger=$!
    children+=("$stranger")
  fi
  setpriv --pdeathsig KILL -- sleep 600 &
  own=$!
  children+=("$own")
  for planted in 0 -1 1 999999999 garbage $stranger $own; do
    printf '%s' "$planted" >"$lock"
    chmod 600 "$lock"
    # Hold the lock as another instance would. The holder is the sleep itself (no child left
    # behind that would keep the test's output open once the holder is ended).
    ( exec 9<>"$lock"; flock -x 9; exec setpriv --pdeathsig KILL -- sleep 600 ) &
    holder=$!
    children+=("$holder")
    for i in $(seq 1 100); do flock -n -x "$lock" true || break; sleep 0.05; done
    run
    kill -TERM "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    expect_status 1
    [ "$(wc -l <"$work/err")" = 1 ] || fail "pid $planted: expected one line: $(cat "$work/err")"
    if [ "$planted" != garbage ]; then
      grep -qF "Another instance with pid $planted is already running but not responding: " "$work/err" ||
        fail "pid $planted: $(cat "$work/err")"
    fi
    rm -f "$lock"
  done
  if [ -n "$stranger" ]; then kill -0 "$stranger" || fail "the other user's process was signalled"; fi
  kill -0 "$own" || fail "a process of ours running another program was signalled"
  ;;
run_ends_in_order)
  # The stand-in loader notes what the run takes and gives back; the end of a run must give
  # back the tracer, then stop the transport, then the service manager, then the root locator.
  start_first VORN_STANDIN_EVENTS="$work/events"
  stop_first
  before=$(sed '/^transport opened$/,$d' "$work/events" | grep -v '^tracer ')
  [ "$before" = "root locator handed out
service manager started" ] || fail "start: $(cat "$work/events")"
  # The application object and the product connection each hold the tracer; every hold must
  # be given back before the transport stops.
  after=$(sed -n '/^transport opened$/,$p' "$work/events")
  [ "$(printf '%s\n' "$after" | grep -v '^tracer ')" = "transport opened
transport stopped
service manager stopped
root locator released" ] || fail "end: $(cat "$work/events")"
  taken=$(printf '%s\n' "$after" | grep -c '^tracer handed out$')
  given=$(printf '%s\n' "$after" | sed '/^transport stopped$/,$d' | grep -c '^tracer released$')
  [ "$taken" -ge 1 ] && [ "$taken" = "$given" ] || fail "tracer not given back before the transport stops: $(cat "$work/events")"
  ;;
holder_without_pid_is_waited_for)
  # A start that looked at the lock the moment a new holder had taken it, before the pid was
  # written, failed on the empty line ("stoi") and exited 1. It waits for the pid; here the
  # holder lets go without writing one, and the start takes the lock itself.
  : >"$lock"
  chmod 600 "$lock"
  ( exec 9<>"$lock"; flock -x 9; exec setpriv --pdeathsig KILL -- sleep 600 ) &
  holder=$!
  children+=("$holder")
  for i in $(seq 1 100); do flock -n -x "$lock" true || break; sleep 0.05; done
  setpriv --pdeathsig KILL -- "$program" >"$work/first.out" 2>"$work/first.err" &
  first=$!
  children+=("$first")
  for i in $(seq 1 600); do
    grep -qF "Another instance is starting: waiting for it" "$work/first.out" && break
    kill -0 "$first" 2>/dev/null || fail "the start ended: $(cat "$work/first.out" "$work/first.err")"
    sleep 0.1
  done
  grep -qF "Another instance is starting: waiting for it" "$work/first.out" || fail "the start never said it waits"
  kill -TERM "$holder"
  wait "$holder" 2>/dev/null
  await_first
  stop_first
  ;;
display_outlives_the_start)
  # The program as the only client of an X server that ends when its last client leaves (Xvfb
  # -terminate; without it the server resets there, and a connection made meanwhile waits for
  # the reset). The program read the desktop's settings over a connection of its own and let it
  # go before the application made its own: the server ended under the start.
  setpriv --pdeathsig KILL -- Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp -terminate \
    4>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  children+=("$xvfb")
  # Its number is written once it takes connections. Nothing else may connect before the
  # program: its leaving would end the server.
  for i in $(seq 1 600); do
    [ "$(wc -l <"$work/display")" -lt 1 ] || break
    kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  [ "$(wc -l <"$work/display")" -ge 1 ] || fail "Xvfb named no display within 60 s"
  display=:$(head -n1 "$work/display")
  start_first DISPLAY="$display" QT_QPA_PLATFORM=xcb
  kill -0 "$xvfb" 2>/dev/null || fail "the display ended while the program started on it"
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 || fail "the display does not answer"
  stop_first
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok: $case_name"
