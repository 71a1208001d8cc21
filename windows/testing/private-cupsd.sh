#!/usr/bin/env bash
# A private CUPS scheduler for tests: its configuration, spool, logs and state all live in a
# folder of the test's own, it listens only on a local domain socket (no network port), and it
# knows the raw queues named on the command line.
#
#   private-cupsd.sh start DIR QUEUE...   start it; prints the value for CUPS_SERVER
#   private-cupsd.sh stop DIR             stop the scheduler started in DIR
set -euo pipefail

usage() {
  echo "usage: private-cupsd.sh start DIR QUEUE... | stop DIR" >&2
  exit 2
}

# Prints the socket path of DIR: inside it when short enough for a socket address, else in a
# private temporary folder whose name is kept in DIR.
socket_path() {
  local dir=$1
  if [ -f "$dir/socket-dir" ]; then
    echo "$(cat "$dir/socket-dir")/cups.sock"
  elif [ ${#dir} -lt 90 ]; then
    echo "$dir/cups.sock"
  else
    local tmp
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavro-cups.XXXXXX")
    echo "$tmp" >"$dir/socket-dir"
    echo "$tmp/cups.sock"
  fi
}

start() {
  local dir=$1
  shift
  [ $# -gt 0 ] || usage
  command -v cupsd >/dev/null || PATH=$PATH:/usr/sbin
  command -v cupsd >/dev/null || { echo "private-cupsd: cupsd not found" >&2; exit 1; }
  stop "$dir" 2>/dev/null || true
  rm -rf "$dir"
  mkdir -p "$dir"/{etc,spool,tmp,cache,state,log}
  dir=$(cd "$dir" && pwd)
  local sock
  sock=$(socket_path "$dir")

  cat >"$dir/etc/cupsd.conf" <<CONF
LogLevel warn
Listen $sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice No
CONF
  # Raw queues: nothing is ever printed, the device only has to be a valid URI.
  local queue
  for queue in "$@"; do
    cat >>"$dir/etc/printers.conf" <<CONF
<Printer $queue>
Info $queue
DeviceURI socket://127.0.0.1:9
State Idle
Accepting Yes
Shared No
</Printer>
CONF
  done
  chmod -R go-w "$dir"
  chmod 755 "$dir/tmp" "$dir/spool"

  cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/stdout" 2>&1 &
  echo $! >"$dir/cupsd.pid"

  # A busy machine may take long to start it: up to a minute of wall-clock time.
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if lpstat -h "$sock" -p "$1" >/dev/null 2>&1; then
      echo "$sock"
      return 0
    fi
    if ! ours "$dir"; then break; fi
    sleep 0.2
  done
  echo "private-cupsd: the scheduler did not come up; its log:" >&2
  cat "$dir/log/stdout" "$dir/log/error_log" >&2 2>/dev/null || true
  stop "$dir" || true
  exit 1
}

# True while the process named in DIR/cupsd.pid is still the scheduler started for DIR: a
# process id may name another process by now.
ours() {
  local pid
  pid=$(cat "$1/cupsd.pid" 2>/dev/null) || return 1
  grep -qF "$1/etc/cupsd.conf" "/proc/$pid/cmdline" 2>/dev/null
}

stop() {
  local dir=$1
  [ -f "$dir/cupsd.pid" ] || return 0
  dir=$(cd "$dir" && pwd)  # as the scheduler was started with it
  local pid
  pid=$(cat "$dir/cupsd.pid")
  if ours "$dir"; then
    kill "$pid"
    local i
    for i in $(seq 1 50); do
      ours "$dir" || break
      sleep 0.1
    done
    if ours "$dir"; then kill -9 "$pid"; fi
  fi
  rm -f "$dir/cupsd.pid"
  if [ -f "$dir/socket-dir" ]; then
    rm -rf "$(cat "$dir/socket-dir")"
    rm -f "$dir/socket-dir"
  fi
}

[ $# -ge 2 ] || usage
case $1 in
  start) shift; start "$@" ;;
  stop) stop "$2" ;;
  *) usage ;;
esac
