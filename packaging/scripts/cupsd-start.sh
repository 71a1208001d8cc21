#!/usr/bin/env bash
# Starts a private CUPS scheduler on the loopback interface for a folder tree made by
# cups-root.sh: its own configuration, spool, state, cache and log folders under ROOT, no
# browsing, no sharing, no authentication (it answers 127.0.0.1 only), file: device URIs
# allowed so that queues write into files. Prints the server address (127.0.0.1:PORT) once the
# scheduler answers; stop it with cupsd-stop.sh ROOT.
#
# Usage: cupsd-start.sh ROOT [OWNER_PID]
# With OWNER_PID, the scheduler is also stopped when that process ends, so that a test killed
# before its own clean-up leaves no scheduler running.
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: $0 ROOT [OWNER_PID]" >&2; exit 2; }
root=$1
owner=${2:-}
mkdir -p "$root/etc/ppd" "$root/spool/tmp" "$root/cache" "$root/state" "$root/log"

cat > "$root/etc/cups-files.conf" <<CONF
ServerRoot $root/etc
RequestRoot $root/spool
TempDir $root/spool/tmp
CacheDir $root/cache
StateDir $root/state
DataDir $root/data
ServerBin $root/serverbin
AccessLog $root/log/access_log
ErrorLog $root/log/error_log
PageLog $root/log/page_log
Printcap $root/printcap
FileDevice Yes
User lp
Group lp
SystemGroup root
Sandboxing Relaxed
CONF

# Writes the scheduler's configuration for the port.
write_cupsd_conf() {
  local port=$1
  cat > "$root/etc/cupsd.conf" <<CONF
LogLevel debug
MaxLogSize 0
Listen 127.0.0.1:$port
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
JobRetryInterval 5
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
}

# True while the process id still names the scheduler of this root (ids are reused): checked
# before each signal.
running() {
  grep -qF "$root/etc/cupsd.conf" "/proc/$1/cmdline" 2>/dev/null
}

# Stops the scheduler started last, if it still runs, and waits until it has ended.
stop_cupsd() {
  if running "$cupsd"; then kill -TERM "$cupsd" 2>/dev/null || true; fi
  for _ in $(seq 1 100); do
    kill -0 "$cupsd" 2>/dev/null || break
    sleep 0.1
  done
  if running "$cupsd"; then kill -KILL "$cupsd" 2>/dev/null || true; fi
  wait "$cupsd" 2>/dev/null || true
}

# Picks a free port on the loopback interface at random. Another process may take it before
# the scheduler does: the scheduler then runs without listening, and is stopped, and the next
# try picks another port.
pick_port() {
  local candidate
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"
      return 0
    fi
  done
  echo "cupsd-start: no free port on 127.0.0.1" >&2
  return 1
}

for _ in $(seq 1 10); do
  port=$(pick_port)
  write_cupsd_conf "$port"
  rm -f "$root/log/error_log"
  /usr/sbin/cupsd -f -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" \
    </dev/null >"$root/log/cupsd.out" 2>&1 &
  cupsd=$!
  echo $cupsd > "$root/cupsd.pid"
  echo "127.0.0.1:$port" > "$root/server"
  if [ -n "$owner" ]; then
    # The process id is checked to still be this scheduler before the signal: ids are reused.
    (
      while kill -0 "$owner" 2>/dev/null && kill -0 "$cupsd" 2>/dev/null; do sleep 1; done
      if running "$cupsd"; then
        kill -TERM "$cupsd" 2>/dev/null || true
      fi
    ) </dev/null >/dev/null 2>&1 &
  fi

  # A busy machine may take long to start it: up to a minute of wall-clock time.
  taken=
  deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    # Up once it has logged that it listens on the port (whatever else may listen there before
    # it tries) and it answers there.
    if grep -qF "Listening to 127.0.0.1:$port on fd" "$root/log/error_log" 2>/dev/null &&
      lpstat -h "127.0.0.1:$port" -r >/dev/null 2>&1; then
      echo "127.0.0.1:$port"
      exit 0
    fi
    if grep -qF "Unable to open listen socket for address 127.0.0.1:$port" \
      "$root/log/error_log" 2>/dev/null; then
      taken=yes
      break
    fi
    kill -0 "$cupsd" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$taken" ]; then
    stop_cupsd
    continue
  fi
  if running "$cupsd"; then
    echo "cupsd-start: the scheduler does not answer on 127.0.0.1:$port" >&2
    stop_cupsd
    exit 1
  fi
  break
done
echo "cupsd-start: the scheduler ended at start:" >&2
cat "$root/log/cupsd.out" "$root/log/error_log" >&2 2>/dev/null || true
exit 1
