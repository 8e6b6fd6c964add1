# Build-tree checks; sourced by scripts/run and scripts/test.

# vorn_has_target BUILD TARGET: whether the build tree BUILD has the target TARGET.
# The whole list is read before it is searched: a reader that quits at its match (grep -q in a
# pipe) kills cmake with SIGPIPE while it still writes, and under pipefail the check then fails.
vorn_has_target() {
  local list
  list=$(cmake --build "$1" --target help) || return 1
  grep -q "^$2:" <<<"$list"
}
