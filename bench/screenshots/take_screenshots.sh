#!/usr/bin/env bash
# take_screenshots.sh [BUILD_DIR [SCENARIO [OUT_DIR]]]: draws the shell's screens against a fresh
# stand-in service, one PNG per screen of screenshots.qml.
# With no argument: every screen of every scenario, from build/test into docs/screens/.
# With a scenario: only that scenario's English screens, into OUT_DIR (default screenshots/).
# BUILD_DIR is a build tree with the tests built (it holds the real-service Qt Quick runner,
# vorn_qml_service_test, and the staged English texts).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$top/build/test}" && pwd)
runner=$build/tests/qml/service/vorn_qml_service_test
[ -x "$runner" ] || { echo "take_screenshots: no $runner (build the tests first)"; exit 1; }

# draw OUT_DIR SCENARIO LANGUAGE [VAR=VALUE]...: one runner, one fresh service.
draw() {
  local out=$1 scenario=$2 language=$3
  shift 3
  mkdir -p "$out"
  (cd "$out" &&
    env QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software LC_ALL=C.UTF-8 TZ=UTC ASAN_OPTIONS=detect_leaks=0 \
      VORN_TEST_TRANSLATE=1 VORN_TEST_SCENARIO="$scenario" VORN_TEST_LANGUAGE="$language" "$@" \
      "$runner" -input "$here/screenshots.qml")
  echo "screens of scenario $scenario ($language) in $out"
}

if [ $# -ge 2 ]; then
  out=${3:-screenshots}
  draw "$out" "$2" en
  exit 0
fi

out=$top/docs/screens
for scenario in ok warning critical no-role demo empty user policy; do
  draw "$out" "$scenario" en
done
