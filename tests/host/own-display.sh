#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb), so that the pointer it moves and the windows it
# opens are nobody else's, whatever else runs beside it.
set -euo pipefail
ready=$(mktemp)
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$ready" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  kill -0 "$server" 2>/dev/null || { echo "own-display: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$ready" ] || { echo "own-display: Xvfb gave no display" >&2; exit 1; }
DISPLAY=":$(head -n1 "$ready")" "$@"
