#!/usr/bin/env bash
# take_screenshots.sh BUILD_DIR [SCENARIO] [OUT_DIR]: draws the shell's screens against a fresh
# stand-in service with the scenario (default demo) into OUT_DIR (default screenshots/), one PNG
# per screen of screenshots.qml. BUILD_DIR is a build tree with the tests built (it holds the
# real-service Qt Quick runner, vorn_qml_service_test).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: take_screenshots.sh BUILD_DIR [SCENARIO] [OUT_DIR]}" && pwd)
scenario=${2:-demo}
out=${3:-screenshots}
runner=$build/tests/qml/service/vorn_qml_service_test
[ -x "$runner" ] || { echo "take_screenshots: no $runner (build the tests first)"; exit 1; }
mkdir -p "$out"
cd "$out"
QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software LC_ALL=C.UTF-8 TZ=UTC ASAN_OPTIONS=detect_leaks=0 \
  VORN_TEST_TRANSLATE=1 VORN_TEST_SCENARIO=$scenario "$runner" -input "$here/screenshots.qml"
echo "screens of scenario $scenario in $PWD"
