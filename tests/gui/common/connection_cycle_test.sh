#!/usr/bin/env bash
# The staged program follows the stand-in service from outside, on a private Xvfb display:
# no service → the no-connection page; the service answers → the main window; ctl stop → the
# no-connection page again; a restart reconnects; a role of 0 keeps the no-connection page;
# SIGTERM ends it through its quick exit, without a sanitizer report.
# Every wait polls with a bounded timeout.
#   connection_cycle_test.sh <stage folder> <vorn-standin-service>
set -euo pipefail

source "$(dirname "$0")/../../support/staged_program.sh" "$1"
service=$2
traces="$stage/var/log/ornaveld/vorn-user/$uid"
export QEL_ENABLE_ALL_COMPONENTS_LOGGING=

source "${BASH_SOURCE[0]%/*}/../../support/xvfb.sh"
vorn_start_xvfb "$work" 1280x800x24 || fail "Xvfb did not start"
pids+=("$vorn_xvfb_pid")

start_service() {
  setpriv --pdeathsig KILL -- "$service" serve --scenario empty --socket "$socket" --state "$work/state" >>"$work/service.log" 2>&1 &
  service_pid=$!
  poll 20 "$service" ctl --socket "$socket" state >/dev/null 2>&1 || fail "the service did not come up"
}
ctl() { "$service" ctl --socket "$socket" "$@" >/dev/null; }
service_gone() { ! kill -0 "$service_pid" 2>/dev/null; }

# count <text>: lines of the program's trace files holding the text.
count() { cat "$traces"/vorn-gui."$gui".* 2>/dev/null | grep -cF -- "$1" || true; }
at_least() { [ "$(count "$1")" -ge "$2" ]; }
shown() { [ "$(grep -c 'main window shown' "$work/gui.log" || true)" -ge "$1" ]; }
closed() { [ "$(grep -c 'main window closed' "$work/gui.log" || true)" -ge "$1" ]; }

# A service left on the staged socket by an earlier run would answer for us.
if "$service" ctl --socket "$socket" state >/dev/null 2>&1; then fail "a service already answers on $socket"; fi
rm -f "$socket"

# A status of its own for an AddressSanitizer report: the program's quick exit is 1 as well.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=66" setpriv --pdeathsig KILL -- "$program" >"$work/gui.log" 2>&1 &
gui=$!
pids+=($gui)

# 1. No service: the no-connection page, and the tick says so.
poll 30 at_least "Still no connection to product service." 2 || fail "no 'Still no connection' trace"
shown 1 && fail "the main window was shown without a service"

# 2. The service answers: the main window within two ticks.
start_service
poll 20 at_least "Established connection with product" 1 || fail "no 'Established connection' trace"
poll 20 shown 1 || fail "the main window did not appear"

# 3. ctl stop: the connection is lost and the main window goes.
ctl stop
poll 10 service_gone || fail "the service did not stop"
poll 20 at_least "Connection to service lost!" 1 || fail "no 'Connection to service lost!' trace"
poll 20 closed 1 || fail "the main window stayed"

# 4. Restart: reconnected.
start_service
poll 20 at_least "Established connection with product" 2 || fail "no reconnection"
poll 20 shown 2 || fail "the main window did not come back"

# 5. No role for this user: the service drops the connection, the reconnection finds role 0.
ctl role "$uid" 0
poll 20 at_least "GUI does not have access to the product" 1 || fail "no 'does not have access' trace"
poll 20 at_least "Established connection with product" 3 || fail "no reconnection after the role change"
poll 20 closed 2 || fail "the main window stayed with role 0"
shown 3 && fail "the main window came back with role 0"

kill -TERM "$gui"
poll 20 eval '! kill -0 '"$gui"' 2>/dev/null' || fail "the program did not end"
status=0
wait "$gui" || status=$?
# Ending is not enough: a sanitizer report on the way out fails the test. AddressSanitizer ends
# the program with its own status; UndefinedBehaviorSanitizer only writes its line.
if grep -qE 'ERROR: [A-Za-z]+Sanitizer|SUMMARY: [A-Za-z]+Sanitizer|runtime error:' "$work/gui.log"; then
  fail "a sanitizer report from the program"
fi
[ "$status" -eq 1 ] || fail "SIGTERM gave status $status, expected the quick exit's 1"
echo "PASS"
