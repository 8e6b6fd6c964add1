# Sourced by the quit tests after tests/support/staged_program.sh, with $service set: a private
# display, the stand-in service on the staged socket, and the steps of starting the program,
# opening its scan tasks page, quitting it and seeing it end through its quick exit.
#   source .../scan_page_quit.sh

source "${BASH_SOURCE[0]%/*}/../../support/xvfb.sh"
vorn_start_xvfb "$work" 1280x800x24 || fail "Xvfb did not start"
pids+=("$vorn_xvfb_pid")

# A service left on the staged socket by an earlier run would answer for us.
if "$service" ctl --socket "$socket" state >/dev/null 2>&1; then fail "a service already answers on $socket"; fi
rm -f "$socket" "$lock"
setpriv --pdeathsig KILL -- "$service" serve --scenario empty --socket "$socket" --state "$work/state" >"$work/service.log" 2>&1 &
service_pid=$!
poll 20 "$service" ctl --socket "$socket" state >/dev/null 2>&1 || fail "the service did not come up"
ctl() { "$service" ctl --socket "$socket" "$@" >/dev/null || fail "ctl $*"; }

# Sets $preload to the libraries given, after the sanitizer's runtime in a sanitized build: it
# comes first, and its pthread_create and poll call theirs. awk reads ldd's whole list: one that
# left at the first match failed ldd's writing, and the pipeline with it, one time in twelve.
preload_after_sanitizer() {  # preload_after_sanitizer <library>...
  local library asan
  for library in "$@"; do [ -f "$library" ] || fail "no preload library at $library"; done
  asan=$(ldd "$program" | awk '/libasan/ && !found {print $3; found = 1}')
  preload=$(IFS=:; echo "$*")
  [ -z "$asan" ] || preload="$asan:$preload"
}
# "preloaded" runs it with the library $preload and its flag file $flag, which the caller sets.
start() {  # start <log name> [preloaded]; sets $pid
  # A status of its own for an AddressSanitizer report: the program's quick exit is 1 as well.
  if [ "${2:-}" = preloaded ]; then
    LD_PRELOAD="$preload" VORN_NO_THREADS_FLAG="$flag" \
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=66" setpriv --pdeathsig KILL -- "$program" >"$work/$1.log" 2>&1 &
  else
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=66" setpriv --pdeathsig KILL -- "$program" >"$work/$1.log" 2>&1 &
  fi
  pid=$!
  pids+=("$pid")
}
# The main window, then the scan tasks page, which a custom scan started elsewhere brings up.
open_scan_page() {  # open_scan_page <log name>
  poll 60 logged "$1" "main window shown" || fail "$1: the main window did not appear"
  ctl temp-scan "$uid:me" scope=/srv
  poll 30 logged "$1" "scan tasks shown" || fail "$1: the custom scan did not bring up the scan tasks page"
}
# SIGTERM, then the end waited for at most <bound> ms (not a speed figure: what the end promises,
# with room for load); $took is how long it took, or was waited for. False while still running.
quit_within() {  # quit_within <pid> <bound ms>
  local quit
  quit=$(now_ms)
  kill -TERM "$1"
  while running "$1" && [ $(($(now_ms) - quit)) -lt "$2" ]; do sleep 0.02; done
  took=$(($(now_ms) - quit))
  ! running "$1"
}
# A start that shows its window, then ends on SIGTERM through its quick exit.
start_shows_window() {  # start_shows_window <log name> <the start, as the failures name it>
  start "$1"
  local started=$pid
  poll 60 logged "$1" "main window shown" || fail "$2 showed no window: $(cat "$work/$1.log")"
  kill -TERM "$started"
  poll 30 ended "$started" || fail "$2 did not end"
  expect_quick_exit "$started" "$1"
}
expect_quick_exit() {  # expect_quick_exit <pid> <log name>
  local status=0
  wait "$1" || status=$?
  if grep -qE 'ERROR: [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer|runtime error:' "$work/$2.log"; then
    fail "$2: a sanitizer report from the program"
  fi
  [ "$status" -eq 1 ] || fail "$2: ended with $status, expected the quick exit's 1"
}
