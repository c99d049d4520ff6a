# Shared set-up of scripts/test and scripts/run: dependencies, JUCE, and a configured build folder.
# shellcheck shell=bash

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# SOLVANE_JOBS caps the parallel jobs on a machine shared with others.
jobs=${SOLVANE_JOBS:-$(nproc 2>/dev/null || echo 4)}

setup_dependencies() {
  "$top/scripts/install-deps"
  juce_dir=$("$top/scripts/fetch-juce" | tail -n 1)
}

# configure <build folder> [cmake arguments...]
configure() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja -DSOLVANE_JUCE_DIR="$juce_dir" "$@" >/dev/null
}
