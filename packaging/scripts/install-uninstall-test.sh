#!/usr/bin/env bash
# Installs the build into an empty folder, checks that the filters and PPDs landed in CUPS's
# folders under it, uninstalls, and checks that no file is left.
# Usage: install-uninstall-test.sh BUILD_DIR STAGE
set -euo pipefail
build=$1 stage=$2
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" >/dev/null
filterdir=$(sed -n 's/^TAVRO_CUPS_FILTER_DIR:PATH=//p' "$build/CMakeCache.txt")
ppddir=$(sed -n 's/^TAVRO_CUPS_PPD_DIR:PATH=//p' "$build/CMakeCache.txt")
[ -x "$stage$filterdir/Rastertotavroescpos" ] || { echo "no filter in $stage$filterdir" >&2; exit 1; }
ls "$stage$ppddir"/*.ppd >/dev/null || { echo "no PPD in $stage$ppddir" >&2; exit 1; }
DESTDIR=$stage cmake --build "$build" --target uninstall >/dev/null
left=$(find "$stage" -type f -o -type l)
if [ -n "$left" ]; then
  echo "left after uninstall:" >&2
  echo "$left" >&2
  exit 1
fi
echo "install and uninstall: OK"
