# Sourced by the tests that need a private X display.
#
# vorn_start_xvfb <folder> <width>x<height>x<depth> [Xvfb arguments...]
# Starts Xvfb on a display it finds free and returns once that display answers a client, with
# DISPLAY exported and the server's pid in vorn_xvfb_pid. Xvfb names a free display without
# taking a lock file, and a number it wrote is not yet a display that answers; a server that
# dies or never answers is left running while the next one starts (so that one takes another
# number), then killed. Three servers in all; each one's log is printed when none answered.
vorn_start_xvfb() {
  local folder=$1 screen=$2 attempt number until log
  shift 2
  local failed=()
  vorn_xvfb_pid=
  for attempt in 1 2 3; do
    log="$folder/xvfb.$attempt.log"
    : >"$folder/xvfb.$attempt.display"
    # Tied to the test's shell and off its output, so a test that dies leaves no server holding
    # ctest's pipe.
    setpriv --pdeathsig KILL -- Xvfb -displayfd 4 -screen 0 "$screen" "$@" -nolisten tcp -noreset \
      4>"$folder/xvfb.$attempt.display" >"$log" 2>&1 &
    vorn_xvfb_pid=$!
    number=
    until=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$until" ] && kill -0 "$vorn_xvfb_pid" 2>/dev/null; do
      # The number is whole once its line ends; a bare "2" may still become "23".
      if [ -z "$number" ] && [ "$(wc -l <"$folder/xvfb.$attempt.display")" -ge 1 ]; then
        number=$(head -n1 "$folder/xvfb.$attempt.display")
      fi
      if [ -n "$number" ] && DISPLAY=":$number" timeout 10 xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=":$number"
        vorn_end_quietly "${failed[@]}"
        return 0
      fi
      sleep 0.1
    done
    {
      echo "Xvfb $attempt of 3 (display ${number:-not named}) did not answer within 60 s:"
      cat "$log"
    } >&2
    failed+=("$vorn_xvfb_pid")
  done
  vorn_end_quietly "${failed[@]}"
  vorn_xvfb_pid=
  return 1
}

# vorn_end_quietly [PID...]: kills each of the shell's children and reaps it, so no server
# outlives the script and the shell reports no job it killed ("line N: PID Killed Xvfb ..."
# read as an error at the end of every run).
vorn_end_quietly() {
  local pid
  for pid in "$@"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}
