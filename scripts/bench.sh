#!/usr/bin/env bash
# Speed and memory of the five filters on 20-page jobs made by Ghostscript's cups device.
# Usage: scripts/bench.sh [BIN_DIR]   (the filter programs; default build/bin)
# Each filter is timed interleaved with a null raster reader (reads the same raster with
# libcups and discards it) and, where CUPS has one, its own filter for the same printers on
# the job CUPS would hand it (1-bit; 24 rows a band for the 24-pin printer). BENCH_ROUNDS sets
# the number of rounds (default 7); BENCH_BASE, another build's program directory, adds its
# filters to the same rounds (column "base"), to compare two builds.
# Then two tables of what users wait for: whole jobs, a 20-page PDF through cupsfilter to the
# printer bytes with our PPDs and with CUPS's sample drivers (scripts/bench/pipeline.py), and
# the printer application against LPrint on sequential and concurrent label jobs
# (scripts/bench/printer_apps.py; needs root for a network namespace of loopback only).
# BENCH_PARTS picks the tables (default "filters pipeline apps"). Not run in CI.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
base=${BENCH_BASE:+$(cd "$BENCH_BASE" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cups_filters=$(cups-config --serverbin)/filter
doc=$top/scripts/bench/document.ps

g++ -O2 -o "$work/null_raster" "$top/scripts/bench/null_raster.cc" -lcupsimage -lcups
g++ -O2 -o "$work/run_filter" "$top/scripts/bench/run_filter.cc"
ppdc -d "$work/ppd" "$top/packaging/tavro.drv" 2>/dev/null
ppdc -d "$work/cups-ppd" /usr/share/cups/drv/sample.drv 2>/dev/null

want() { [[ " ${BENCH_PARTS:-filters pipeline apps} " == *" $1 "* ]]; }

# A 20-page PDF of the benchmark document on pages of WIDTH_PT x HEIGHT_PT: pdf NAME W H
pdf() {
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS="$2" \
    -dDEVICEHEIGHTPOINTS="$3" -dFIXEDMEDIA -sOutputFile="$work/$1.pdf" "$doc" >/dev/null 2>&1
}

# Whole jobs through cupsfilter: our PPDs at their defaults; CUPS's sample drivers on the same
# page size (and, for the 24-pin printer, the same resolution), their other options at theirs.
pipeline_table() {
  echo "Making the PDF jobs..." >&2
  pdf label4x6 288 432
  pdf label4x3 288 216
  pdf a4 595 842
  # CUPS's folders with our filters added, found through cupsfilter's -c.
  mkdir -p "$work/filters"
  ln -sf "$bin"/Rastertotavro* "$work/filters/"
  bash "$top/packaging/scripts/cups-root.sh" "" "$work/filters" "$work/ppd" "$work/cups-root"
  {
    echo "ZPL-4x6@203 ours $work/label4x6.pdf $work/ppd/tavrozpl203.ppd"
    echo "ZPL-4x6@203 peer $work/label4x6.pdf $work/cups-ppd/zebra.ppd -o PageSize=w288h432"
    echo "CPCL-4x3@203 ours $work/label4x3.pdf $work/ppd/tavrocpcl203.ppd"
    echo "CPCL-4x3@203 peer $work/label4x3.pdf $work/cups-ppd/zebracpl.ppd -o PageSize=w288h216"
    echo "24pin-A4@180 ours $work/a4.pdf $work/ppd/tavro24poki.ppd"
    echo "24pin-A4@180 ours $work/a4.pdf $work/ppd/tavro24pokiz.ppd"
    echo "24pin-A4@180 peer $work/a4.pdf $work/cups-ppd/epson24.ppd -o PageSize=A4" \
      "-o Resolution=180dpi"
  } >"$work/pipeline-plan"
  python3 "$top/scripts/bench/pipeline.py" "$work/pipeline-plan" "$work/run_filter" \
    "$work/cups-root/cups-files.conf" "$work/cups-root/serverbin"
}

# The printer application against LPrint, both on a ZPL printer at 203 dpi. LPrint listens on
# every address: both servers and their clients run in a network namespace of their own, with
# loopback only, and a /run of their own for the servers' local sockets.
apps_table() {
  # LPrint comes from scripts/packages/bench.txt, which setup.sh installs with the rest.
  command -v lprint >/dev/null || bash "$top/scripts/setup.sh"
  echo "Making the label jobs..." >&2
  local label=(-q -dNOPAUSE -dBATCH -dSAFER -r203 -dDEVICEWIDTHPOINTS=288
    -dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -dLastPage=1)
  gs "${label[@]}" -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=8 \
    -sOutputFile="$work/label.pwg" "$doc" >/dev/null 2>&1
  gs "${label[@]}" -sDEVICE=pnggray -sOutputFile="$work/label.png" "$doc" >/dev/null 2>&1
  mkdir -p "$work/apps"
  python3 "$top/scripts/bench/printer_apps_test.py" -q 2>"$work/apps/client-test.log" || {
    cat "$work/apps/client-test.log" >&2
    echo "bench: the benchmark's IPP client fails its own checks" >&2
    return 1
  }
  # shellcheck disable=SC2016
  if ! unshare --net --mount --propagation private bash -c \
    'mount -t tmpfs tmpfs /run && ip link set lo up && exec "$@"' bench \
    python3 "$top/scripts/bench/printer_apps.py" "$work/apps" "$work/label.pwg" \
    "$work/label.png" tavro "$bin/tavro-printer-app" tavro_zpl_203 \
    lprint "$(command -v lprint)" zpl_4inch-203dpi-tt; then
    echo "bench: the printer application table failed (it needs root, for unshare --net)" >&2
    return 1
  fi
}

# The tables of whole jobs, after the filters' own.
whole_jobs() {
  if want pipeline; then
    echo
    pipeline_table
  fi
  if want apps; then
    echo
    apps_table
  fi
}
if ! want filters; then
  whole_jobs
  exit 0
fi

# raster NAME XDPI YDPI WIDTH_PT HEIGHT_PT SPACE BITS [PAGES [ROWCOUNT]]: a job of the benchmark
# document; SPACE 1 is RGB, 3 black; ROWCOUNT sets cupsRowCount (the pins of a dot-matrix band).
raster() {
  local extra=()
  [ -n "${8:-}" ] && extra+=(-dLastPage="$8")
  [ -n "${9:-}" ] && extra+=(-dcupsRowCount="$9")
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=cups -dcupsColorSpace="$6" -dcupsBitsPerColor="$7" \
    -r"$2"x"$3" -dDEVICEWIDTHPOINTS="$4" -dDEVICEHEIGHTPOINTS="$5" -dFIXEDMEDIA \
    "${extra[@]}" -sOutputFile="$work/$1.ras" "$doc" >/dev/null 2>&1
}

echo "Making the jobs..." >&2
raster label 203 203 288 432 1 8          # 4 x 6 in
raster label1 203 203 288 432 3 1
raster receipt 203 203 226.77 566.93 1 8  # 80 x 200 mm
raster letter 180 180 612 792 1 8
raster letter1 180 180 612 792 3 1 "" 24 # as CUPS renders for the 24-pin PPD at 180 dpi
raster label-page 203 203 288 432 1 8 1
raster label-row 203 203 288 0.36 1 8 1   # one row
raster zpl600 600 600 576 864 1 8 1       # 8 x 12 in at 600 dpi
raster letter360 360 360 612 792 1 8 1
# cupsRowCount is the 39th field of the page header, after the sync word and four strings.
python3 - "$work/letter1.ras" <<'PY' || { echo "bench: the 24-pin peer job lacks cupsRowCount 24" >&2; exit 1; }
import struct, sys
with open(sys.argv[1], "rb") as f:
    head = f.read(416)
order = "<" if head[:4] == b"3SaR" else ">"
sys.exit(struct.unpack_from(order + "I", head, 4 + 256 + 38 * 4)[0] != 24)
PY

ppd=$work/ppd
cppd=$work/cups-ppd
null=$work/null_raster
{
  echo "time Rastertotavrozpl-4x6@203 filter $work/label.ras $ppd/tavrozpl203.ppd $bin/Rastertotavrozpl"
  [ -z "$base" ] || echo "time Rastertotavrozpl-4x6@203 base $work/label.ras $ppd/tavrozpl203.ppd $base/Rastertotavrozpl"
  echo "time Rastertotavrozpl-4x6@203 null $work/label.ras - $null"
  echo "time Rastertotavrozpl-4x6@203 peer $work/label1.ras $cppd/zebra.ppd $cups_filters/rastertolabel"
  echo "time Rastertotavrocpcl-4x6@203 filter $work/label.ras $ppd/tavrocpcl203.ppd $bin/Rastertotavrocpcl"
  [ -z "$base" ] || echo "time Rastertotavrocpcl-4x6@203 base $work/label.ras $ppd/tavrocpcl203.ppd $base/Rastertotavrocpcl"
  echo "time Rastertotavrocpcl-4x6@203 null $work/label.ras - $null"
  echo "time Rastertotavrocpcl-4x6@203 peer $work/label1.ras $cppd/zebracpl.ppd $cups_filters/rastertolabel"
  echo "time Rastertotavroescpos-80mm@203 filter $work/receipt.ras $ppd/tavroescpos80.ppd $bin/Rastertotavroescpos"
  [ -z "$base" ] || echo "time Rastertotavroescpos-80mm@203 base $work/receipt.ras $ppd/tavroescpos80.ppd $base/Rastertotavroescpos"
  echo "time Rastertotavroescpos-80mm@203 null $work/receipt.ras - $null"
  echo "time Rastertotavro24poki-letter@180 filter $work/letter.ras $ppd/tavro24poki.ppd $bin/Rastertotavro24poki"
  [ -z "$base" ] || echo "time Rastertotavro24poki-letter@180 base $work/letter.ras $ppd/tavro24poki.ppd $base/Rastertotavro24poki"
  echo "time Rastertotavro24poki-letter@180 null $work/letter.ras - $null"
  echo "time Rastertotavro24poki-letter@180 peer $work/letter1.ras $cppd/epson24.ppd $cups_filters/rastertoepson"
  echo "time Rastertotavro24pokiz-letter@180 filter $work/letter.ras $ppd/tavro24pokiz.ppd $bin/Rastertotavro24pokiz"
  [ -z "$base" ] || echo "time Rastertotavro24pokiz-letter@180 base $work/letter.ras $ppd/tavro24pokiz.ppd $base/Rastertotavro24pokiz"
  echo "time Rastertotavro24pokiz-letter@180 null $work/letter.ras - $null"
  echo "time Rastertotavro24pokiz-letter@180 peer $work/letter1.ras $cppd/epson24.ppd $cups_filters/rastertoepson"
  for f in zpl203:Rastertotavrozpl cpcl203:Rastertotavrocpcl escpos80:Rastertotavroescpos \
    24poki:Rastertotavro24poki 24pokiz:Rastertotavro24pokiz; do
    echo "mem ${f#*:}-one-4x6@203-page $work/label-page.ras $ppd/tavro${f%%:*}.ppd $bin/${f#*:}"
    echo "mem ${f#*:}-one-4x6@203-row $work/label-row.ras $ppd/tavro${f%%:*}.ppd $bin/${f#*:}"
  done
  echo "mem Rastertotavrozpl-8x12@600-on-300dpi $work/zpl600.ras $ppd/tavrozpl300.ppd $bin/Rastertotavrozpl"
  echo "mem Rastertotavro24poki-letter@360x360 $work/letter360.ras $ppd/tavro24poki.ppd $bin/Rastertotavro24poki"
  echo "mem Rastertotavro24pokiz-letter@360x360 $work/letter360.ras $ppd/tavro24pokiz.ppd $bin/Rastertotavro24pokiz"
} >"$work/plan"

echo "RGB page of 4 x 6 in at 203 dpi: $((812 * 3 * 1218)) bytes" >&2
python3 "$top/scripts/bench/measure.py" "$work/plan" "$work/run_filter"
whole_jobs
