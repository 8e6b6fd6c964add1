#!/usr/bin/env bash
# Runs a Qt Quick Test runner (its command line follows FRAME) on a file of this folder that loses
# an object our code made in FRAME, and passes only when the runner failed for that leak: the
# file's cases passed, LeakSanitizer reported the object with FRAME, and the runner's exit status
# says it failed. The runners check for leaks themselves, the check at exit being off for them
# (tests/support/qt_leak_check.h): a runner that no longer made that check, or made it before the
# object was lost, found no leak.
#   expect_leak_found.sh FRAME COMMAND...
set -uo pipefail
frame=$1
shift
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -q '^Totals: .*, 0 failed,' <<<"$out" || fail "the file's cases did not all pass"
grep -q 'ERROR: LeakSanitizer: detected memory leaks' <<<"$out" || fail "no leak was reported"
grep -q "in $frame .*qt_leak_check.cpp:" <<<"$out" || fail "the report does not name $frame, the frame that made the lost object"
[ "$status" -ne 0 ] || fail "the runner ended with status 0 though it reported a leak"
