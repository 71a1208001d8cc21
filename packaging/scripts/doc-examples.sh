#!/usr/bin/env bash
# Runs the shell examples of the user documents as written, as root, against the installed
# packages: every ```sh block of each DOC, in a folder of its own that holds the documents the
# examples print (label.pdf, receipt.pdf: the sample document) and the package files. The
# printer's address, PRINTER-ADDRESS:9100 in the examples, is a listener on 127.0.0.1 that
# takes what the queues send. CUPS_SERVER names the scheduler the examples talk to; the queues
# they add are deleted after each document.
#
# Usage: doc-examples.sh WORK DEB_DIR DOC...
# A block that fails, a job that does not leave its queue, or a PPD queue whose printer
# received nothing fails the run.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 WORK DEB_DIR DOC..." >&2; exit 2; }
work=$1
deb_dir=$2
shift 2
top=$(cd "$(dirname "$0")/../.." && pwd)
: "${CUPS_SERVER:?CUPS_SERVER must name the scheduler}"

fail() {
  echo "doc-examples: $*" >&2
  exit 1
}

listener_pid=
cleanup() {
  if [ -n "$listener_pid" ]; then
    kill "$listener_pid" 2>/dev/null || true
    wait "$listener_pid" 2>/dev/null || true
    listener_pid=
  fi
  pkill -x -f "tavro-printer-app server" 2>/dev/null || true
}
trap cleanup EXIT

# A printer on 127.0.0.1 that accepts every connection and keeps what it is sent, for at most
# ten minutes. Prints its port.
start_listener() {
  python3 - "$1" <<'PY' &
import socket, sys, threading, time
out = open(sys.argv[1], "ab", buffering=0)
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
server.settimeout(1)
print(server.getsockname()[1], flush=True)
deadline = time.time() + 600
def take(conn):
    conn.settimeout(30)
    with conn:
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            out.write(data)
while time.time() < deadline:
    try:
        conn, _ = server.accept()
    except socket.timeout:
        continue
    threading.Thread(target=take, args=(conn,), daemon=True).start()
PY
  listener_pid=$!
}

# Waits up to two minutes for every job of the scheduler to leave its queue.
wait_for_jobs() {
  local i
  for ((i = 0; i < 240; i++)); do
    [ -z "$(lpstat -o 2>/dev/null)" ] && return 0
    sleep 0.5
  done
  return 1
}

for doc in "$@"; do
  name=$(basename "$doc" .md)
  dir=$work/$name
  mkdir -p "$dir"
  cp "$top/packaging/sample/sample.pdf" "$dir/label.pdf"
  cp "$top/packaging/sample/sample.pdf" "$dir/receipt.pdf"
  ln -sf "$deb_dir"/*.deb "$dir/"
  : > "$dir/printer.bin"
  start_listener "$dir/printer.bin" > "$dir/port"
  for ((i = 0; i < 50; i++)); do
    [ -s "$dir/port" ] && break
    sleep 0.1
  done
  port=$(head -1 "$dir/port")
  [ -n "$port" ] || fail "the printer listener did not start"

  # The ```sh blocks, one file each, the printer's address on the listener.
  awk -v dir="$dir" '
    /^```sh$/ { n++; file = sprintf("%s/block-%d.sh", dir, n); inblock = 1; next }
    /^```/ && inblock { inblock = 0; close(file); next }
    inblock { print > file }
  ' "$doc"
  blocks=("$dir"/block-*.sh)
  [ -e "${blocks[0]}" ] || fail "$doc has no sh example"
  queues_before=$(lpstat -e 2>/dev/null | sort)
  for block in "${blocks[@]}"; do
    sed -i "s/PRINTER-ADDRESS:9100/127.0.0.1:$port/g" "$block"
    if ! (cd "$dir" && timeout 180 bash -e -o pipefail "$block") > "$block.log" 2>&1; then
      cat "$block.log" >&2
      fail "this example of $doc failed:
$(cat "$block")"
    fi
  done
  wait_for_jobs || fail "jobs of $doc's examples are still queued: $(lpstat -o)"
  [ -s "$dir/printer.bin" ] || fail "the printer of $doc's queues received nothing"
  cleanup
  for queue in $(comm -13 <(echo "$queues_before") <(lpstat -e 2>/dev/null | sort)); do
    lpadmin -x "$queue"
  done
  echo "doc-examples: the ${#blocks[@]} example(s) of $(basename "$doc") ran as written"
done
