#!/usr/bin/env bash
# take_screenshots.sh [BUILD_DIR [SCENARIO [OUT_DIR]]]: draws the shell's screens against a fresh
# stand-in service, one PNG per screen of screenshots.qml.
# With no argument: every screen of every scenario, from build/test into docs/screens/.
# With a scenario: only that scenario's English screens, into OUT_DIR (default screenshots/).
# BUILD_DIR is a build tree with the tests built (it holds the real-service Qt Quick runner,
# vorn_qml_service_test, and the staged English texts).
# Each runner draws in real windows on a private X screen (Xvfb) that holds the largest picture
# (the main window at scale 1.25, 1250 x 725): the program fits every window into its screen's
# usable area, and the offscreen platform's screen of 800 x 600 cut them to it. xdotool moves the
# screen's pointer off the controls the screens click.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$top/build/test}" && pwd)
runner=$build/tests/qml/service/vorn_qml_service_test
[ -x "$runner" ] || { echo "take_screenshots: no $runner (build the tests first)"; exit 1; }
for tool in Xvfb xdotool xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "take_screenshots: no $tool (scripts/packages.sh installs it)"; exit 1; }
done
xvfb=$top/tests/qml/service/xvfb/run_under_xvfb.sh
screen=1920x1080

# Every picture is drawn into a folder of our own first and moved into place only once every
# runner has passed, so a failing screen never leaves the pictures half redrawn.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# draw SCENARIO LANGUAGE [VAR=VALUE]...: one runner, one fresh service, pictures into $work.
draw() {
  local scenario=$1 language=$2
  shift 2
  (cd "$work" &&
    "$xvfb" --screen "$screen" --dpi 96 env QT_QUICK_BACKEND=software LC_ALL=C.UTF-8 TZ=UTC ASAN_OPTIONS=detect_leaks=0 \
      VORN_TEST_TRANSLATE=1 VORN_TEST_SCENARIO="$scenario" VORN_TEST_LANGUAGE="$language" "$@" \
      "$runner" -input "$here/screenshots.qml") ||
    { echo "take_screenshots: the screens of scenario $scenario ($language) failed; nothing was replaced" >&2; exit 1; }
  echo "screens of scenario $scenario ($language) drawn"
}

# place OUT_DIR: moves the drawn pictures into OUT_DIR, replacing those of the same name.
place() {
  local out=$1 picture
  mkdir -p "$out"
  for picture in "$work"/*.png; do
    [ -e "$picture" ] || { echo "take_screenshots: no picture was drawn" >&2; exit 1; }
    mv -f "$picture" "$out/"
  done
  echo "screens in $out"
}

if [ $# -ge 2 ]; then
  draw "$2" en
  place "${3:-screenshots}"
  exit 0
fi

for scenario in ok warning critical no-role demo empty user policy; do
  draw "$scenario" en
done
place "$top/docs/screens"
