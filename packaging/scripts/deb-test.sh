#!/usr/bin/env bash
# The Debian packages, as an administrator meets them. Builds printer-driver-tavro for this
# machine (warnings as errors) and checks it with lintian; installs it with apt-get; checks
# that a scheduler lists the seven printer models and that cupsfilter prints the sample
# document with each installed PPD into a stream the preview tool's decoders read; removes it
# and checks that none of its files is left. Then builds the mips64el package, checks it with
# lintian and compares its contents with this machine's: the same files, and the same PPDs,
# driver source and manual pages byte for byte. Run as root; it installs into this system.
# Usage: deb-test.sh [WORK_DIR]   (default: build-deb/test)
set -euo pipefail
export PATH=$PATH:/usr/sbin:/sbin
top=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$top/build-deb/test}
package=printer-driver-tavro
models=(tavrozpl203 tavrozpl300 tavrocpcl203 tavroescpos58 tavroescpos80 tavro24poki tavro24pokiz)

fail() {
  echo "deb-test: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: the package is installed into this system"

deb=$(TAVRO_WERROR=ON bash "$top/scripts/package.sh")
echo "built $deb"
# lintian: errors fail the test; warnings are shown.
lintian --fail-on error "$deb"

rm -rf "$work"
mkdir -p "$work"
root=$work/cups
cleanup() {
  bash "$top/packaging/scripts/cupsd-stop.sh" "$root" || true
}
trap cleanup EXIT

# Install, as an administrator would.
export DEBIAN_FRONTEND=noninteractive
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
  apt-get -o DPkg::Lock::Timeout=600 purge -y -q "$package" >/dev/null
fi
(cd "$(dirname "$deb")" && apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends \
  "./$(basename "$deb")") > "$work/install.log"
dpkg-query -L "$package" > "$work/files"

# A private scheduler on the system's CUPS folders: it finds what the package installed.
mkdir -p "$root"
ln -s "$(cups-config --serverbin)" "$root/serverbin"
ln -s "$(cups-config --datadir)" "$root/data"
server=$(bash "$top/packaging/scripts/cupsd-start.sh" "$root" $$)
CUPS_SERVER=$server lpinfo -m > "$work/lpinfo"
# CUPS names the PPDs under /usr/share/ppd "lsb/usr/..."; the driver source lists the same
# models as drv:///tavro.drv/...
for model in "${models[@]}"; do
  grep -q "^lsb/usr/tavro/$model.ppd " "$work/lpinfo" \
    || fail "lpinfo -m does not list lsb/usr/tavro/$model.ppd"
done
echo "lpinfo -m lists the ${#models[@]} models"

# Every installed PPD prints the sample document through CUPS's own filters and the Tavro
# filter it names, into a stream that the decoders read back into pages.
for model in "${models[@]}"; do
  options=(-o fit-to-page)
  case $model in
    tavroescpos58) options+=(-o PageSize=w136h283) ;;
    tavroescpos80) options+=(-o PageSize=w204h283) ;;
    tavrocpcl203) options+=(-o PageSize=w288h432) ;;
  esac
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

# Remove it: nothing of the package may stay behind.
apt-get -o DPkg::Lock::Timeout=600 purge -y -q "$package" > "$work/purge.log"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
  fail "$package is still installed"
fi
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # Folders stay only when another package or local file still uses them.
    case $path in
      /usr/share/ppd/tavro | /usr/share/doc/$package) [ ! -e "$path" ] || fail "$path is left" ;;
    esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left after the removal"
  fi
done < "$work/files"
echo "installed, printed and removed cleanly"

# The shipped target's package: the same files, the same data byte for byte.
target_deb=$(bash "$top/scripts/package.sh" mips64el)
echo "built $target_deb"
lintian --fail-on error "$target_deb"
for side in host target; do
  file=$deb
  [ $side = target ] && file=$target_deb
  mkdir -p "$work/$side"
  dpkg-deb -x "$file" "$work/$side"
  dpkg-deb -c "$file" | awk '{print $6}' | sort > "$work/$side.list"
done
diff -u "$work/host.list" "$work/target.list" || fail "the two packages hold different files"
for data in usr/share/ppd/tavro usr/share/cups/drv usr/share/man; do
  diff -r "$work/host/$data" "$work/target/$data" || fail "$data differs between the packages"
done
file "$work/target/usr/lib/cups/filter/Rastertotavrozpl" | grep -q 'MIPS64' \
  || fail "the mips64el package does not hold mips64el programs"
echo "the amd64 and mips64el packages hold the same files and the same PPDs"
