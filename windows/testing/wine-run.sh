#!/usr/bin/env bash
# Runs one Wine smoke test script headless: starts a private virtual X server (Xvfb picks a
# free display itself, so tests can run in parallel), runs the script with DISPLAY set, and
# stops the server again. Usage: wine-run.sh SCRIPT [ARGS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: wine-run.sh SCRIPT [ARGS...]" >&2; exit 2; }
: "${TAVRO_WINE_WORK:?wine-run: TAVRO_WINE_WORK is not set}"
mkdir -p "$TAVRO_WINE_WORK"

display_file=$TAVRO_WINE_WORK/xvfb.display
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null \
  2>"$TAVRO_WINE_WORK/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$display_file" ]; then
  echo "wine-run: Xvfb did not start:" >&2
  cat "$TAVRO_WINE_WORK/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$(tr -d '[:space:]' <"$display_file")

status=0
bash "$@" || status=$?
exit $status
