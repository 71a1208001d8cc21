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

# A free port on the loopback interface, picked at random.
port=
for _ in $(seq 1 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || { echo "cupsd-start: no free port on 127.0.0.1" >&2; exit 1; }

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

/usr/sbin/cupsd -f -c "$root/etc/cupsd.conf" -s "$root/etc/cups-files.conf" \
  </dev/null >"$root/log/cupsd.out" 2>&1 &
cupsd=$!
echo $cupsd > "$root/cupsd.pid"
echo "127.0.0.1:$port" > "$root/server"
if [ -n "$owner" ]; then
  # The process id is checked to still be this scheduler before the signal: ids are reused.
  (
    while kill -0 "$owner" 2>/dev/null && kill -0 "$cupsd" 2>/dev/null; do sleep 1; done
    if grep -qF "$root/etc/cupsd.conf" "/proc/$cupsd/cmdline" 2>/dev/null; then
      kill -TERM "$cupsd" 2>/dev/null || true
    fi
  ) </dev/null >/dev/null 2>&1 &
fi

for _ in $(seq 1 100); do
  if lpstat -h "127.0.0.1:$port" -r >/dev/null 2>&1; then
    echo "127.0.0.1:$port"
    exit 0
  fi
  if ! kill -0 "$(cat "$root/cupsd.pid")" 2>/dev/null; then
    echo "cupsd-start: the scheduler ended at start:" >&2
    cat "$root/log/cupsd.out" "$root/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
echo "cupsd-start: the scheduler does not answer on 127.0.0.1:$port" >&2
kill "$(cat "$root/cupsd.pid")" 2>/dev/null || true
exit 1
