#!/usr/bin/env bash
# Stops the private scheduler that cupsd-start.sh started for ROOT, and waits until it is gone.
# Usage: cupsd-stop.sh ROOT
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 ROOT" >&2; exit 2; }
pidfile=$1/cupsd.pid
[ -f "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
# Only the scheduler of this folder is stopped: a stale id may name another process by now.
if grep -qF "$1/etc/cupsd.conf" "/proc/$pid/cmdline" 2>/dev/null; then
  kill -TERM "$pid"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
fi
rm -f "$pidfile"
