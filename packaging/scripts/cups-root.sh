#!/usr/bin/env bash
# Lays out a private CUPS folder tree in which an installed-but-not-yet-system-wide copy of
# the Tavro driver is found as if it were installed: ROOT/serverbin is CUPS's program folder
# with the staged filters added, ROOT/data CUPS's data folder with the staged PPDs added, and
# ROOT/cups-files.conf points cupsfilter at both. The staged files are copied, not linked: a
# scheduler runs filters and its PPD helper as an unprivileged user, who may not be allowed
# into the folder the stage lies in.
#
# Usage: cups-root.sh STAGE FILTER_DIR PPD_DIR ROOT
#   STAGE       the DESTDIR of a `cmake --install` (empty for the system's own folders)
#   FILTER_DIR  the filters' install folder, PPD_DIR the PPDs' install folder
#   ROOT        the folder to lay out (made afresh)
# CUPS's own folders come from cups-config unless TAVRO_CUPS_SERVERBIN and TAVRO_CUPS_DATADIR
# name them.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 STAGE FILTER_DIR PPD_DIR ROOT" >&2; exit 2; }
stage=$1 filterdir=$2 ppddir=$3 root=$4
serverbin=${TAVRO_CUPS_SERVERBIN:-$(cups-config --serverbin)}
datadir=${TAVRO_CUPS_DATADIR:-$(cups-config --datadir)}

rm -rf "$root"
mkdir -p "$root/serverbin" "$root/data"
# One ln for many links: this tree is laid out for every test.
ln -s "$serverbin"/* "$root/serverbin/"
rm "$root/serverbin/filter"
mkdir "$root/serverbin/filter"
ln -s "$serverbin"/filter/* "$root/serverbin/filter/"
staged=("$stage$filterdir"/*)
[ -e "${staged[0]}" ] && cp -f --remove-destination "${staged[@]}" "$root/serverbin/filter/"
ln -s "$datadir"/* "$root/data/"
rm -f "$root/data/model"
mkdir "$root/data/model"
models=("$datadir"/model/*)
[ -e "${models[0]}" ] && ln -s "${models[@]}" "$root/data/model/"
rm -rf "$root/data/model/$(basename "$ppddir")"
cp -r "$stage$ppddir" "$root/data/model/$(basename "$ppddir")"

cat > "$root/cups-files.conf" <<CONF
ServerBin $root/serverbin
DataDir $root/data
CONF
