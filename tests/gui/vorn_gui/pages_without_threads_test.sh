#!/usr/bin/env bash
# Every page of the staged program opened where no thread can be made, from outside, on a private
# Xvfb display against a stand-in service on the staged socket that stores 30 objects:
# 1. each page opens by its button (or the status panel) and the back button brings the main
#    page back: the window repaints and takes clicks. The fault: opening the scan tasks page,
#    Reports or Support froze the window for good, its first picture converted on a thread that
#    could not start. Reports is opened twice; Storage's pictures were drawn before the failure;
# 2. Storage says it cannot read rather than show the empty storage's text;
# 3. with threads again, Storage lists the objects;
# 4. a SIGTERM with a page open and no thread to be made ends the program within the end's bound;
# 5. a SIGTERM while the GUI thread is held in a wait that never ends ends the program within
#    the same bound, and a start after it shows its window.
# The pages are opened once Qt's pool holds no idle thread that lets itself go (before, those the
# start made went 30 s later), as when a user met the fault: a page's picture then needed a new one.
# Thread creation fails through a preloaded library while a flag file exists; another holds the
# GUI thread while its own flag file exists. Every wait polls with a bounded timeout.
#   pages_without_threads_test.sh <stage folder> <vorn-standin-service> <no-threads preload>
#                                 <stuck-GUI preload>
set -euo pipefail

source "$(dirname "$0")/../../support/staged_program.sh" "$1"
service=$2
# The end's bound is 6 s, and 9 s from the quit whatever the GUI thread does; the rest leaves
# room for ending the process on a loaded two-core machine under sanitizers.
quit_bound_ms=12000
# A page's first making compiles its QML; on a loaded machine under sanitizers that takes seconds,
# and under load each picture the test takes and compares takes one to three more.
page_wait=60

source "${BASH_SOURCE[0]%/*}/scan_page_quit.sh"

preload_after_sanitizer "$3" "$4"
flag="$work/no-threads"
stuck="$work/stuck-gui"
export VORN_STUCK_GUI_FLAG="$stuck"

# The window's place, and pictures of it.
place_window() {
  local id
  id=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
  [ -n "$id" ] || fail "no window titled $title"
  eval "$(xdotool getwindowgeometry --shell "$id")"
}
grab() { import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$work/$1.png"; }
# Pixels that differ between two pictures, or between the same part of both (<width>x<height>+
# <x>+<y>); -1, with compare's words on standard error, when they cannot be compared.
differing() {  # differing <name> <name> [part]
  local n part=${3:+[$3]}
  n=$(compare -metric AE -fuzz 3% "$work/$1.png$part" "$work/$2.png$part" null: 2>&1 || true)
  if [[ $n =~ ^[0-9.e+]+$ ]]; then awk -v n="$n" 'BEGIN { printf "%d", n }'; else echo "$n" >&2; echo -1; fi
}
# Whether two pictures show the same (a few pixels of anti-aliasing aside), or differ in at
# least <pixels> (another page: 2000; another line of text: 200).
same() { local n; n=$(differing "$1" "$2" "${3:-}"); [ "$n" -ge 0 ] && [ "$n" -le 50 ]; }
unlike() { [ "$(differing "$1" "$2")" -ge "${3:-2000}" ]; }
# The main page is told from the others below its status panel: the panel's danger picture
# pulses, so two pictures of the main page differ there by some 20000 pixels.
below_panel=1000x240+0+340
# The back button, at the header's top left, where the main page has its status panel (which
# opens the protection page). After each click the mouse rests where nothing on the main page
# changes under it.
back=(24 22)
back_button=48x44+0+0
rest=(500 565)
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1 mousemove $((X + rest[0])) $((Y + rest[1])); }
# Each page's button (or the status panel) on the 1000 x 580 main page.
declare -A opener=([scan]="253 425" [update]="746 425" [reports]="130 516" [storage]="376 516"
                   [settings]="622 516" [support]="868 516" [protection]="500 175")

# The window taken until two pictures in a row are alike, as <name>.png.
settled() {  # settled <name>
  grab "$1.next"
  if [ -f "$work/$1.png" ] && same "$1" "$1.next"; then return 0; fi
  mv "$work/$1.next.png" "$work/$1.png"
  return 1
}
shows_page() { grab now; [ "$(differing now main "$below_panel")" -ge 2000 ]; }
shows_main() { grab now; same now main "$below_panel"; }
# Whether a page's header is in place, its back button where the first settled page had it: the
# page has come in whole. The view drops a click while a page slides in or out.
back_in_place() { grab now; same now back-button "$back_button"; }
# Opens a page and waits until the window shows it, its back button in place; with "settled",
# until it has come in whole, taken as page-<name>.png (the first such page is the back button's
# picture).
open_page() {  # open_page <name> [settled]
  # shellcheck disable=SC2086
  click ${opener[$1]}
  poll $page_wait shows_page || fail "$1: the page never showed after its button was pressed: the window did not repaint"
  if [ "${2:-}" = settled ]; then
    rm -f "$work/page-$1.png"
    poll $page_wait settled "page-$1" || fail "$1: the page never settled"
    [ -f "$work/back-button.png" ] || cp "$work/page-$1.png" "$work/back-button.png"
  fi
  poll $page_wait back_in_place || fail "$1: the page's back button never came to its place"
}
# The back button, pressed again only while the page still shows it in place some seconds after
# the press: the press went before the page had come in whole. Anywhere else a press would land
# on the main page's status panel.
back_to_main() {  # back_to_main <name>
  local until=$((SECONDS + page_wait)) pressed=$SECONDS
  click "${back[@]}"
  while ! shows_main; do
    [ "$SECONDS" -lt "$until" ] || fail "$1: the back button did not bring the main page back: the window took no click, or drew no more"
    if [ $((SECONDS - pressed)) -ge 5 ] && back_in_place && sleep 1 && back_in_place; then
      click "${back[@]}"
      pressed=$SECONDS
    fi
    sleep 0.05
  done
}
visit() {  # visit <name> [settled]
  echo "   $1"
  open_page "$@"
  back_to_main "$1"
}
# Whether Qt's pool in the program holds no idle thread that lets itself go: each of its threads
# waits in futex(2) without a deadline, or there is none. The fault showed once the threads the
# start had made had let themselves go (30 s idle): a page's picture then needed a new one. Read
# by this shell itself (no child), which may look into its own child's threads.
case $(uname -m) in
  x86_64) futex=202 ;;
  aarch64) futex=98 ;;
  *) futex= ;;
esac
pool_keeps_its_threads() {  # pool_keeps_its_threads <pid>
  local task name call
  for task in /proc/"$1"/task/*; do
    read -r name <"$task/comm" 2>/dev/null || continue
    [ "$name" = "Thread (pooled)" ] || continue
    read -r -a call <"$task/syscall" 2>/dev/null || return 1
    [ "${call[0]}" = "$futex" ] && [ "${call[4]}" = 0x0 ] || return 1
  done
}
quit_within_bound() {  # quit_within_bound <pid> <log name>
  quit_within "$1" $quit_bound_ms || fail "$2: still running ${took} ms after SIGTERM"
  echo "   ended ${took} ms after SIGTERM"
}

echo "1. every page opened with no thread to be made: the window repaints and takes clicks"
start first preloaded
first=$pid
poll 60 logged first "main window shown" || fail "first: the main window did not appear"
logged first "cannot be preloaded" && fail "a preload library was not preloaded"
place_window
[ "${WIDTH}x${HEIGHT}" = 1000x580 ] || fail "the window is ${WIDTH}x${HEIGHT}, the test's places are for 1000x580"
xdotool mousemove $((X + rest[0])) $((Y + rest[1]))
poll 30 settled main || fail "the main page never settled"
# The empty storage, shown while threads can be made: its pictures are drawn before the failure.
visit storage settled
cp "$work/page-storage.png" "$work/storage-empty.png"
ctl backup-add 30
if [ -z "$futex" ] || ! read -r _ <"/proc/$first/syscall" 2>/dev/null; then
  echo "   the program's threads cannot be looked into here: the pages are opened at once"
else
  poll 90 pool_keeps_its_threads "$first" || fail "Qt's pool still holds threads that let themselves go"
fi
touch "$flag"
for page in scan update reports storage settings support protection reports; do
  if [ "$page" = storage ]; then visit "$page" settled; else visit "$page"; fi
done

echo "2. Storage with no thread says it cannot read, never that it is empty"
unlike page-storage storage-empty 200 || fail "Storage shows the empty storage's text with 30 objects stored and no thread"
cp "$work/page-storage.png" "$work/storage-failed.png"

echo "3. threads again: Storage lists the objects"
rm -f "$flag"
visit storage settled
if ! unlike page-storage storage-empty || ! unlike page-storage storage-failed; then
  fail "Storage with threads again does not list the objects"
fi

echo "4. a SIGTERM with a page open and no thread to be made: the end within its bound"
open_page scan
touch "$flag"
quit_within_bound "$first" first
rm -f "$flag"
expect_quick_exit "$first" first

echo "5. a SIGTERM while the GUI thread is held: the end within the same bound"
start held preloaded
held=$pid
poll 60 logged held "main window shown" || fail "held: the main window did not appear"
touch "$stuck"
poll 30 test -e "$stuck.held" || fail "held: the GUI thread was never held"
quit_within_bound "$held" held
rm -f "$stuck" "$stuck.held"
logged held "did not end within" || fail "held: the end did not say why it ended the process"
expect_quick_exit "$held" held
# The lock went with the process, and its file as on any other end: a forced end left it behind.
[ ! -e "$lock" ] || fail "held: the forced end left the lock file behind"
# A start shows its own window at once.
start_shows_window after "the start after the held instance"
echo "PASS"
