#!/usr/bin/env bash
# The scripts' stage check. First, that scripts/run and scripts/test decide through it: each runs
# with its tools stubbed, once with each answer. Then the check itself, asked 200 times of a built
# tree while every core is busy. A check that let its reader quit early failed 15-40 % of the time
# under load (cmake killed by SIGPIPE), and scripts/run then stopped before the window with "the
# program is not built yet".
# Usage: stage_check_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$1/scripts/targets.sh"
build=$2

# ---- each script decides through vorn_has_target ----------------------------------------------
# The scripts run in a copy where vorn_has_target answers what the case says, and where cmake's
# target list and ninja's query both answer the opposite: a script that asked either itself (the
# old `cmake --build ... --target help | grep` pipe) decides the other way and fails its case.
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
mkdir -p "$stubs/bin" "$stubs/tree/scripts"
cp "$1/scripts/run" "$1/scripts/test" "$1/scripts/packages.sh" "$stubs/tree/scripts/"
cat >"$stubs/tree/scripts/targets.sh" <<'EOF'
vorn_has_target() {
  echo "vorn_has_target $*" >>"$STUB_LOG"
  [ "$STUB_HAS_STAGE" = yes ]
}
EOF
cat >"$stubs/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$STUB_LOG"
if [[ " $* " == *" --target help "* ]]; then
  echo "The following are some of the valid targets for this Makefile:"
  echo "all: phony"
  [ "$STUB_HAS_STAGE" = yes ] || echo "stage: phony"
fi
exit 0
EOF
cat >"$stubs/bin/ninja" <<'EOF'
#!/usr/bin/env bash
echo "ninja $*" >>"$STUB_LOG"
[ "$STUB_HAS_STAGE" != yes ]
EOF
cat >"$stubs/bin/ctest" <<'EOF'
#!/usr/bin/env bash
echo "ctest $*" >>"$STUB_LOG"
EOF
cat >"$stubs/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
echo "install ok installed"
EOF
for tool in apt-get sudo; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"$STUB_LOG"\nexit 1\n' "$tool" >"$stubs/bin/$tool"
done
chmod +x "$stubs"/bin/* "$stubs/tree/scripts/run" "$stubs/tree/scripts/test"

decisions_failed=0
# decide SCRIPT BUILD ANSWER: runs the script's copy with vorn_has_target answering ANSWER.
decide() {
  local script=$1 tree_build=$2 answer=$3 log="$stubs/$1-$3.log" status=0 why=()
  : >"$log"
  STUB_LOG=$log STUB_HAS_STAGE=$answer PATH="$stubs/bin:$PATH" \
    "$stubs/tree/scripts/$script" >"$log.out" 2>&1 </dev/null || status=$?
  grep -qx "vorn_has_target $tree_build stage" "$log" || why+=("it never asked vorn_has_target about $tree_build")
  if [ "$answer" = yes ]; then
    [ "$status" -eq 0 ] || why+=("it exited $status")
    grep -qx "cmake --build $tree_build --target stage" "$log" || why+=("it did not stage")
    if [ "$script" = test ] && ! grep -q '^ctest ' "$log"; then why+=("it ran no test"); fi
  else
    [ "$status" -eq 1 ] || why+=("it exited $status, not 1")
    grep -q "has no stage target" "$log.out" || why+=("it did not say the tree has no stage target")
    if grep -qx "cmake --build $tree_build --target stage" "$log"; then why+=("it staged"); fi
    if grep -q '^ctest ' "$log"; then why+=("it ran the tests"); fi
  fi
  if grep -q '^\(apt-get\|sudo\) ' "$log"; then why+=("it installed packages"); fi
  if [ ${#why[@]} -gt 0 ]; then
    decisions_failed=$((decisions_failed + 1))
    (IFS=';' && echo "scripts/$script with vorn_has_target answering '$answer': ${why[*]}")
    sed 's/^/  | /' "$log" "$log.out"
  fi
}
decide run build/run yes
decide run build/run no
decide test build/test yes
decide test build/test no
echo "$decisions_failed of 4 script decisions went wrong"
[ "$decisions_failed" -eq 0 ]

# ---- the check itself, under load --------------------------------------------------------------
busy=()
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; }
trap 'stop_busy; rm -rf "$stubs"' EXIT
# The busy loops yield to everything else, so the other tests of a parallel run keep their pace.
for _ in $(seq "$(nproc)"); do
  nice -n 19 bash -c 'while :; do :; done' &
  busy+=($!)
done

# Four checks at a time, so that they also contend with one another.
failed=0
for batch in $(seq 50); do
  pids=()
  for _ in 1 2 3 4; do
    vorn_has_target "$build" stage &
    pids+=($!)
  done
  for p in "${pids[@]}"; do
    wait "$p" || { failed=$((failed + 1)); echo "a check of batch $batch failed"; }
  done
done
if vorn_has_target "$build" no-such-target-here; then
  echo "a target the tree does not have was found"
  exit 1
fi
echo "$failed of 200 checks failed"
[ "$failed" -eq 0 ]
