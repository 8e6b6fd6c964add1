#!/usr/bin/env bash
# Quitting the staged program where no thread can be made, from outside, on a private Xvfb display
# against a stand-in service on the staged socket whose task-list reads are held:
# 1. the scan tasks page closed with its back button (its clean-up reads the task list), the main
#    page's refresh reading the task list too, then thread creation fails and SIGTERM comes: the
#    quit ends within the end's bound, and a start right after shows its window at once;
# 2. the same with the scan tasks page still open at the quit: every page's end finds no thread;
# 3. a start where no thread can be made at all: it says so and ends at once, the lock free;
# 4. the same where only the threads made through Qt fail: Qt's pool cannot be kept whole.
# Thread creation fails through a preloaded library while a flag file exists. Every wait polls
# with a bounded timeout.
#   quit_without_threads_test.sh <stage folder> <vorn-standin-service> <no-threads preload>
set -euo pipefail

source "$(dirname "$0")/../../support/staged_program.sh" "$1"
service=$2
no_threads=$3
# The end's bound is 6 s; the rest leaves room for closing the window and ending the process on a
# loaded two-core machine under sanitizers. The fault took 16-21 s: the main page's end waited on
# the GUI thread for its refresh, one slowed read after another.
quit_bound_ms=12000
# Task-list reads are held until the test lets them go after the quit: a hold that ran out by
# itself let the scan tasks page's read go before the main page's came, on a loaded machine. The
# program's calls wait longer still, so none of them times out meanwhile.
latency_ms=60000
export VORN_STANDIN_CALL_TIMEOUT_MS=120000

source "${BASH_SOURCE[0]%/*}/scan_page_quit.sh"
held_at_least() { [ "$("$service" ctl --socket "$socket" held)" -ge "$1" ]; }

preload_after_sanitizer "$no_threads"
flag="$work/no-threads"
qt_flag="$work/no-qt-threads"
export VORN_NO_QT_THREADS_FLAG="$qt_flag"
# Thread creation fails from now on, then the quit; the program must end within the bound.
quit_without_threads() {  # quit_without_threads <pid> <log name>
  logged "$2" "cannot be preloaded" && fail "$2: the library that fails thread creation was not preloaded"
  touch "$flag"
  quit_within "$1" $quit_bound_ms || fail "$2: still ending ${took} ms after the quit, with no thread to be made"
  echo "   ended ${took} ms after the quit"
  rm -f "$flag"
  expect_quick_exit "$1" "$2"
}

echo "1. the scan tasks page closed, the main page refreshing: the quit ends within the bound"
start first preloaded
first=$pid
open_scan_page first
# From now on the page's clean-up and the main page's refresh each wait for their reads.
ctl latency IQelTaskManager 3 $latency_ms
window=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
[ -n "$window" ] || fail "no window titled $title"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The header's back button, at its top left; pressed again should the page still have been coming
# in (the view lets a click go while a page slides). Not sooner than 10 s: the page says it closed
# only once it has slid out, seconds later on a loaded machine, and a second press on the main
# page lands on its status panel, which opens the protection page.
back_closed() {
  xdotool mousemove $((X + 24)) $((Y + 22)) click 1
  poll 10 logged first "scan tasks closed"
}
poll 30 back_closed || fail "the back button did not close the scan tasks page"
poll 30 held_at_least 1 || fail "the scan tasks page's clean-up never read the task list"
ctl inject ApplicationSettingsChanged
poll 30 held_at_least 2 || fail "the main page never refreshed after the settings changed"
quit_without_threads "$first" first
ctl latency IQelTaskManager 3 0
ctl release
# The lock is free: a start shows its own window and never waits for an instance still ending.
start_shows_window later "the later start"
logged later "is ending: waiting for it" && fail "the later start found the first instance still ending"

echo "2. the scan tasks page open at the quit: every page's end finds no thread"
start open preloaded
open=$pid
open_scan_page open
ctl latency IQelTaskManager 3 $latency_ms
ctl inject ApplicationSettingsChanged
poll 30 held_at_least 1 || fail "no page read the task list after the settings changed"
quit_without_threads "$open" open
ctl latency IQelTaskManager 3 0
ctl release

# A start while <flag file> exists says it cannot start and ends, and leaves the lock free.
# Before, it waited for good for a thread to load its interface, holding the lock with no window.
start_refused() {  # start_refused <log name> <flag file> <what cannot be made>
  touch "$2"
  start "$1" preloaded
  local refused=$pid status=0
  poll 60 ended "$refused" || fail "$1: a start that can make $3 never ended"
  rm -f "$2"
  wait "$refused" || status=$?
  [ "$status" -eq 1 ] || fail "$1: ended with $status, expected 1"
  logged "$1" "Cannot start: no thread can be made" || fail "$1: the start did not say why it ended"
  start_shows_window "after-$1" "the start after $1"
}

echo "3. no thread to be made from the start: the start says so and ends, and leaves the lock free"
start_refused threadless "$flag" "no thread"
echo "4. the same where only the threads made through Qt fail (the limit reached just after the"
echo "   program's first threads): the pool's threads a page's pictures need cannot be kept"
start_refused qtless "$qt_flag" "no thread through Qt"
echo "PASS"
