# Build-tree checks; sourced by scripts/run and scripts/test.

# vorn_has_target BUILD TARGET: whether the build tree BUILD (the scripts make it with Ninja) has
# the target TARGET. The target is asked for by name: a list read through a pipe whose reader
# quits at its match (grep -q) killed cmake with SIGPIPE while it still wrote, and under pipefail
# the check then failed.
vorn_has_target() {
  ninja -C "$1" -t query "$2" >/dev/null 2>&1
}
