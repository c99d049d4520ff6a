#!/usr/bin/env bash
# with-own-xvfb.sh WIDTHxHEIGHT command [arguments...]
# Runs the command on an X server of its own with one screen of that size. The server picks a free
# display number itself (-displayfd), so parallel runs never race for one.
set -euo pipefail
size=$1
shift

numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$numberFile" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$numberFile"' EXIT

for _ in $(seq 1 1200); do # up to a minute on a loaded machine
  [ -s "$numberFile" ] && break
  kill -0 "$server" 2>/dev/null || { echo "with-own-xvfb: the X server did not start" >&2; exit 1; }
  sleep 0.05
done
number=$(tr -dc '0-9' < "$numberFile")
[ -n "$number" ] || { echo "with-own-xvfb: no display number from the X server" >&2; exit 1; }

DISPLAY=":$number" "$@"
