#!/usr/bin/env bash
# Quitting the staged program with the scan tasks page open, from outside, on a private Xvfb
# display against a stand-in service on the staged socket:
# 1. the service stopped a moment before the quit: the service's silence ends the wait for the
#    page's clean-up (which cannot reach a stopped service), and the program ends soon after;
# 2. the service slow: the program waits for the page's clean-up, and a second start made
#    meanwhile does not leave the user without a window: it starts once the first has ended;
# 3. the same, with the first instance killed while the second waits for it: the second still
#    starts, and exactly one window is left;
# 4. several starts waiting for the ending instance: one takes its place, the others show its
#    window, and exactly one window is left.
# Every wait polls with a bounded timeout.
#   quit_relaunch_test.sh <stage folder> <vorn-standin-service>
set -euo pipefail

source "$(dirname "$0")/../../support/staged_program.sh" "$1"
service=$2
# With the service stopped, half a second of silence ends the wait for the pages' clean-ups and
# the quit takes under a second (bench/shell/quit_with_service_stopped.sh measures it). The old
# end waited out the clean-ups' whole share of its bound, 4.5 s, and no quit that waits it out
# ends sooner: the bound lies just under it, the most room a loaded machine under sanitizers
# can have (3 s was passed there).
stopped_quit_ms=4300

source "${BASH_SOURCE[0]%/*}/scan_page_quit.sh"

echo "1. the service stopped, the scan tasks page open: the quit does not wait for its clean-up"
start stopped
stopped=$pid
open_scan_page stopped
kill -STOP "$service_pid"
# What the end promises a stopped service.
quit_within "$stopped" $stopped_quit_ms || fail "still ending ${took} ms after the quit: more than the service's silence allows"
echo "   ended ${took} ms after the quit"
kill -CONT "$service_pid"
expect_quick_exit "$stopped" stopped

echo "2. the service slow: a second start while the first is still ending shows its window"
start first
first=$pid
open_scan_page first
# The page's clean-up reads the task list first; the service now holds that answer, so the
# first instance's end waits for its clean-up, within its bound.
ctl latency IQelTaskManager 3 60000
kill -TERM "$first"
poll 30 logged first "main window closed" || fail "the first instance's window did not close"
running "$first" || fail "the first instance ended at once: nothing to start into"
start second
second=$pid
poll 60 logged second "main window shown" || {
  running "$second" || fail "the second start ended without a window: $(cat "$work/second.log")"
  fail "the second start showed no window"
}
logged second "has been notified" && fail "the second start only notified the instance that was ending"
ended "$first" || fail "two instances ran at once: the first still runs beside the second's window"
poll 30 mapped || fail "the second start's window is not mapped"
[ "$(cat "$lock")" = "$second" ] || [ "$(head -n1 "$lock")" = "$second" ] || fail "the lock is not the second's: $(cat "$lock")"
expect_quick_exit "$first" first
ctl latency IQelTaskManager 3 0
kill -TERM "$second"
poll 30 ended "$second" || fail "the second instance did not end"
expect_quick_exit "$second" second

echo "3. the ending instance killed while a second start waits for it: the second shows its window"
# The killed holder lets its lock go some milliseconds after its executable has gone from its
# process entry; the waiting start looked at it then, took it for a stranger and gave up.
start dying
dying=$pid
open_scan_page dying
ctl latency IQelTaskManager 3 60000
kill -TERM "$dying"
poll 30 logged dying "main window closed" || fail "the dying instance's window did not close"
running "$dying" || fail "the dying instance ended at once: nothing to wait for"
start waiting
waiting=$pid
waits() {
  logged waiting "is ending: waiting for it" && return 0
  running "$waiting" || fail "the waiting start ended: $(cat "$work/waiting.log")"
  return 1
}
poll 30 waits || fail "the second start never said it waits for the first"
running "$dying" || fail "the dying instance ended before it could be killed"
# Reaped at once: the shell then reports no job it killed, which read as an error in the log.
kill -KILL "$dying"
wait "$dying" 2>/dev/null || true
poll 60 logged waiting "main window shown" || {
  running "$waiting" || fail "the waiting start ended without a window: $(cat "$work/waiting.log")"
  fail "the waiting start showed no window"
}
ended "$dying" || fail "the killed instance still runs"
poll 30 mapped || fail "the waiting start's window is not mapped"
windows=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l)
[ "$windows" -eq 1 ] || fail "$windows windows are shown, expected exactly one"
[ "$(head -n1 "$lock")" = "$waiting" ] || fail "the lock is not the waiting start's: $(cat "$lock")"
ctl latency IQelTaskManager 3 0
kill -TERM "$waiting"
poll 30 ended "$waiting" || fail "the waiting start's instance did not end"
expect_quick_exit "$waiting" waiting

echo "4. three starts waiting for the ending instance: one window, the other two notify it"
# A waiting start that looked at the lock the moment its new holder had taken it, before the
# pid was written, failed on the empty line ("stoi") and exited 1.
start ending
ending=$pid
open_scan_page ending
ctl latency IQelTaskManager 3 60000
kill -TERM "$ending"
poll 30 logged ending "main window closed" || fail "the ending instance's window did not close"
running "$ending" || fail "the ending instance ended at once: nothing to wait for"
waiters=()
for n in 1 2 3; do
  start "waiter$n"
  waiters+=("$pid")
done
for n in 1 2 3; do
  poll 30 logged "waiter$n" "is ending: waiting for it" || fail "waiter$n never said it waits: $(cat "$work/waiter$n.log")"
done
running "$ending" || fail "the ending instance ended before every start waited for it"
ctl latency IQelTaskManager 3 0
poll 60 ended "$ending" || fail "the ending instance did not end"
expect_quick_exit "$ending" ending
# The one holding the lock shows its window; the others notify it and exit 0.
holder=
shown_by_one() {
  local n
  for n in 1 2 3; do
    if logged "waiter$n" "main window shown"; then holder=$n; return 0; fi
  done
  return 1
}
poll 60 shown_by_one || fail "no waiting start showed its window"
holder_pid=${waiters[$((holder - 1))]}
for n in 1 2 3; do
  [ "$n" -ne "$holder" ] || continue
  status=0
  wait "${waiters[$((n - 1))]}" || status=$?
  [ "$status" -eq 0 ] && logged "waiter$n" "has been notified" ||
    fail "waiter$n ended with $status without notifying the new holder: $(cat "$work/waiter$n.log")"
done
poll 30 mapped || fail "the new holder's window is not mapped"
windows=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l)
[ "$windows" -eq 1 ] || fail "$windows windows are shown, expected exactly one"
[ "$(head -n1 "$lock")" = "$holder_pid" ] || fail "the lock is not the new holder's: $(cat "$lock")"
kill -TERM "$holder_pid"
poll 30 ended "$holder_pid" || fail "the new holder did not end"
expect_quick_exit "$holder_pid" "waiter$holder"
echo "PASS"
