#!/usr/bin/env bash
# The Debian packages, as an administrator meets them. Builds printer-driver-tavro and
# tavro-printer-app for this machine (warnings as errors) and checks them with lintian (no error,
# no warning); installs them with apt-get; checks that a scheduler lists the printer models of
# the driver source, each once, and that cupsfilter prints the sample document with each
# installed PPD into a stream the preview tool's decoders read; checks that the printer
# application lists one driver per model and that a server of its own prints a label through a
# file:// device; purges them and checks that none of their files, folders or service links is
# left. Then builds the mips64el packages, checks them with lintian and compares their contents
# with this machine's: the same files, and the same PPDs, manual pages and service unit byte for
# byte. Run as root; it installs into this system.
# Usage: deb-test.sh [WORK_DIR]   (default: build-deb/test)
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin
top=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$top/build-deb/test}
packages=(printer-driver-tavro tavro-printer-app)
# The models of the driver source (their PPD names without .ppd).
mapfile -t models < <(sed -n 's/^[[:space:]]*PCFileName[[:space:]]*"\([^"]*\)[.]ppd".*/\1/p' \
  "$top/packaging/tavro.drv")
app=/usr/bin/tavro-printer-app

fail() {
  echo "deb-test: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: the package is installed into this system"
[ "${#models[@]}" -gt 0 ] || fail "no model found in packaging/tavro.drv"

# Builds the packages for ARCH (empty: this machine's) into the array debs, in the order of
# packages, and checks them with lintian.
build_packages() {
  local built package deb
  built=$(bash "$top/scripts/package.sh" "$@")
  debs=()
  for package in "${packages[@]}"; do
    deb=$(grep "/${package}_[^/]*\.deb$" <<< "$built") || fail "no $package package built"
    debs+=("$deb")
  done
  echo "built ${debs[*]}"
  lintian --fail-on error,warning "${debs[@]}"
}
TAVRO_WERROR=ON build_packages
host_debs=("${debs[@]}")

rm -rf "$work"
mkdir -p "$work"
# The private schedulers' folder lies apart from the work folder: the scheduler runs its helper
# programs (cups-driverd, the filters) as an unprivileged user, who must reach it, and the work
# folder may lie inside a folder only root enters (a clone in a mktemp folder).
root=$(mktemp -d /tmp/tavro-deb-test-cups.XXXXXX)
chmod 755 "$root"
app_pid=
cleanup() {
  bash "$top/packaging/scripts/cupsd-stop.sh" "$root" || true
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  fi
}
trap 'cleanup; rm -rf "$root"' EXIT

# Install, as an administrator would.
export DEBIAN_FRONTEND=noninteractive
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "$2"
}
for package in "${packages[@]}"; do
  if installed "$package" 'ok installed'; then
    apt-get -o DPkg::Lock::Timeout=600 purge -y -q "$package" >/dev/null
  fi
done
apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${host_debs[@]}" \
  > "$work/install.log"
dpkg-query -L "${packages[@]}" > "$work/files"
# The service is enabled, and starts the program the package installed.
unit=/lib/systemd/system/tavro-printer-app.service
enabled=/etc/systemd/system/multi-user.target.wants/tavro-printer-app.service
[ "$(readlink "$enabled")" = "$unit" ] || fail "$enabled does not link to $unit"
[ "$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")" = "$app" ] \
  || fail "$unit does not start $app"
# It runs as its own system user, which the package made (in lp, the group of USB printers);
# its folders are that user's alone, and administrators log in through its PAM service.
user=$(sed -n 's/^User=//p' "$unit")
[ -n "$user" ] && [ "$user" != root ] || fail "$unit runs the service as root"
getent passwd "$user" > /dev/null || fail "the package made no user $user"
id -nG "$user" | grep -qw lp || fail "$user is not in the lp group"
for folder in /var/lib/tavro-printer-app /var/spool/tavro-printer-app /var/log/tavro-printer-app; do
  [ "$(stat -c '%U %a' "$folder")" = "$user 700" ] || fail "$folder is not $user's alone"
done
[ -f /etc/pam.d/tavro-printer-app ] || fail "the package installed no PAM service"
# Where systemd runs, the running service's process is the user's.
if [ -d /run/systemd/system ]; then
  systemctl restart tavro-printer-app
  pid=$(systemctl show -p MainPID --value tavro-printer-app)
  [ "${pid:-0}" -gt 0 ] && [ "$(stat -c %U "/proc/$pid")" = "$user" ] \
    || fail "the service does not run as $user"
  echo "the service runs as $user"
fi

# Every filter of the table of printer languages is installed, with its manual page.
mapfile -t programs < <(awk '!/^#/ && NF { print $2 }' "$top/filters/languages.txt")
for program in "${programs[@]}"; do
  [ -x "/usr/lib/cups/filter/$program" ] || fail "the package installs no filter $program"
  [ -f "/usr/share/man/man8/$program.8.gz" ] || fail "man $program finds no page"
done
echo "the ${#programs[@]} filters are installed, each with its manual page"

# A private scheduler on the system's CUPS folders: it finds what the package installed.
mkdir -p "$root"
ln -s "$(cups-config --serverbin)" "$root/serverbin"
ln -s "$(cups-config --datadir)" "$root/data"
server=$(bash "$top/packaging/scripts/cupsd-start.sh" "$root" $$)
CUPS_SERVER=$server lpinfo -m > "$work/lpinfo"
# CUPS names the PPDs under /usr/share/ppd "lsb/usr/...". Each model is listed once: a driver
# source (drv:///...) installed next to the PPDs would list every model a second time.
for model in "${models[@]}"; do
  grep -q "^lsb/usr/tavro/$model.ppd " "$work/lpinfo" \
    || fail "lpinfo -m does not list lsb/usr/tavro/$model.ppd"
done
listed=$(grep -ci tavro "$work/lpinfo" || true)
[ "$listed" -eq "${#models[@]}" ] \
  || fail "lpinfo -m lists $listed Tavro models, not ${#models[@]}; see $work/lpinfo"
echo "lpinfo -m lists the ${#models[@]} models, each once"

# Every installed PPD prints the sample document through CUPS's own filters and the Tavro
# filter it names, into a stream that the decoders read back into pages.
for model in "${models[@]}"; do
  mapfile -t options < <(bash "$top/packaging/scripts/sample-options.sh" "$model")
  stream=$work/$model.bin
  cupsfilter -p "/usr/share/ppd/tavro/$model.ppd" -m printer/tavro -e "${options[@]}" \
    "$top/packaging/sample/sample.pdf" > "$stream" 2> "$work/$model.log" \
    || fail "cupsfilter failed for $model; see $work/$model.log"
  pages=$(/usr/bin/tavro-preview "$stream" "$work/$model" | wc -l) \
    || fail "the decoders do not read the $model stream"
  [ "$pages" -ge 1 ] || fail "the $model stream holds no page"
  echo "$model: $(stat -c %s "$stream") bytes, $pages page(s)"
done
cleanup

# The printer application. Run as root with the system's folders (the service's, which the
# package made), it finds its state and spool folders there, which the purge must remove; the
# port is a free one, not the service's.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
"$app" drivers -o server-port="$(free_port)" > "$work/drivers" 2> "$work/drivers.log" \
  || fail "tavro-printer-app drivers failed; see $work/drivers.log"
# One driver per model of the driver source, each listed once (the application's tests check
# which driver prints like which PPD).
mapfile -t drivers < <(grep -o '^tavro_[a-z0-9_]*' "$work/drivers")
[ "${#drivers[@]}" -eq "${#models[@]}" ] \
  || fail "tavro-printer-app drivers lists ${#drivers[@]} drivers for ${#models[@]} models;" \
    "see $work/drivers"
[ "$(printf '%s\n' "${drivers[@]}" | sort -u | wc -l)" -eq "${#drivers[@]}" ] \
  || fail "tavro-printer-app drivers lists a driver twice; see $work/drivers"
[ -d /var/lib/tavro-printer-app ] || fail "tavro-printer-app made no state folder"
echo "tavro-printer-app lists the ${#drivers[@]} drivers"

# A server with folders of its own prints the ZPL label drawn above (the preview's picture of
# it, one pixel per dot) through a file:// device (allowed by its option, with no login for
# administration): the decoders read the same dots back.
mkdir -p "$work/app/device"
port=$(free_port)
system=ipp://localhost:$port/ipp/system
printer=ipp://localhost:$port/ipp/print/labels
"$app" server -o server-port="$port" -o state-directory="$work/app/state" \
  -o spool-directory="$work/app/spool" -o log-file="$work/app/log" -o log-level=debug \
  -o auth-service=none -o file-devices=allow \
  </dev/null > "$work/app/server.log" 2>&1 &
app_pid=$!
deadline=$((SECONDS + 60))
until "$app" status -u "$system" >/dev/null 2>&1; do
  kill -0 "$app_pid" 2>/dev/null || fail "the server ended; see $work/app/server.log"
  [ "$SECONDS" -lt "$deadline" ] || fail "the server does not answer; see $work/app/log"
  sleep 0.1
done
"$app" add -u "$system" -d labels -m tavro_zpl_203 -v "file://$work/app/device?ext=bin" \
  || fail "tavro-printer-app add failed; see $work/app/log"
# The picture is as wide as the label's graphic rows (whole bytes, 816 dots); the label is 812
# dots wide, and a picture of the label's size is printed dot for dot.
python3 "$top/packaging/scripts/crop_png.py" "$work/tavrozpl203-1.png" "$work/app/tavrozpl203-1.png" 812 \
  || fail "the label's picture could not be cut to the label's width"
"$app" submit -u "$printer" -o media=na_index-4x6_4x6in "$work/app/tavrozpl203-1.png" > /dev/null \
  || fail "tavro-printer-app submit failed; see $work/app/log"
deadline=$((SECONDS + 60))
until "$app" jobs -u "$printer" | grep -q ' completed '; do
  ! "$app" jobs -u "$printer" | grep -Eq ' (aborted|canceled) ' \
    || fail "the job did not complete; see $work/app/log"
  [ "$SECONDS" -lt "$deadline" ] || fail "the job does not end; see $work/app/log"
  sleep 0.1
done
stream=$work/app/device/tavrozpl203-1.png.bin
pages=$(/usr/bin/tavro-preview --language zpl "$stream" "$work/app/label" | wc -l) \
  || fail "the decoders do not read the printer application's stream"
[ "$pages" -eq 1 ] || fail "the printer application's stream holds $pages pages, not 1"
cmp -s "$work/app/label-1.png" "$work/tavrozpl203-1.png" \
  || fail "the printer application printed other dots than the filter did"
echo "tavro-printer-app: $(stat -c %s "$stream") bytes, $pages page(s)"
cleanup

# The examples of the user documents run as written against the installed packages, with a
# scheduler of their own; the service, where systemd started it, makes way for the server the
# examples start on its port.
if [ -d /run/systemd/system ]; then
  systemctl stop tavro-printer-app
fi
rm -rf "$root"
mkdir -p "$root"
ln -s "$(cups-config --serverbin)" "$root/serverbin"
ln -s "$(cups-config --datadir)" "$root/data"
server=$(bash "$top/packaging/scripts/cupsd-start.sh" "$root" $$)
CUPS_SERVER=$server bash "$top/packaging/scripts/doc-examples.sh" "$work/docs" \
  "$(dirname "${host_debs[0]}")" "$top/docs/install.md" "$top/docs/driverless.md" \
  || fail "the documents' examples do not run as written; see $work/docs"
cleanup

# Purge them: nothing of the packages may stay behind.
apt-get -o DPkg::Lock::Timeout=600 purge -y -q "${packages[@]}" > "$work/purge.log"
for package in "${packages[@]}"; do
  ! installed "$package" 'installed' || fail "$package is still installed"
done
left=(/var/lib/tavro-printer-app /var/spool/tavro-printer-app /var/log/tavro-printer-app
  "$enabled")
for package in "${packages[@]}"; do left+=("/usr/share/doc/$package"); done
while IFS= read -r path; do
  if [ -d "$path" ]; then
    # Folders (and /lib, a link to one on a merged /usr) stay only when another package or
    # local file still uses them.
    [ "$path" != /usr/share/ppd/tavro ] || left+=("$path")
  else
    left+=("$path")
  fi
done < "$work/files"
for path in "${left[@]}"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge"
done
echo "installed, printed and purged cleanly"

# The shipped target's packages: the same files, the same data byte for byte.
build_packages mips64el
target_debs=("${debs[@]}")
for i in "${!packages[@]}"; do
  for side in host target; do
    file=${host_debs[$i]}
    [ $side = target ] && file=${target_debs[$i]}
    mkdir -p "$work/$side"
    dpkg-deb -x "$file" "$work/$side"
    dpkg-deb -c "$file" | awk '{print $6}' | sort > "$work/$side-${packages[$i]}.list"
  done
  diff -u "$work/host-${packages[$i]}.list" "$work/target-${packages[$i]}.list" \
    || fail "the two ${packages[$i]} packages hold different files"
done
for data in usr/share/ppd/tavro usr/share/man lib/systemd/system; do
  diff -r "$work/host/$data" "$work/target/$data" || fail "$data differs between the packages"
done
for program in usr/lib/cups/filter/Rastertotavrozpl usr/bin/tavro-printer-app; do
  file "$work/target/$program" | grep -q 'MIPS64' \
    || fail "the mips64el package holds no mips64el program $program"
done
echo "the amd64 and mips64el packages hold the same files and the same PPDs"
