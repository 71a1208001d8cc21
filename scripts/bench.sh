#!/usr/bin/env bash
# Speed and memory of the five filters on 20-page jobs made by Ghostscript's cups device.
# Usage: scripts/bench.sh [BIN_DIR]   (the filter programs; default build/bin)
# Each filter is timed interleaved with a null raster reader (reads the same raster with
# libcups and discards it) and, where CUPS has one, its own filter for the same printers on
# the job CUPS would hand it (1-bit; 24 rows a band for the 24-pin printer). BENCH_ROUNDS sets
# the number of rounds (default 7); BENCH_BASE, another build's program directory, adds its
# filters to the same rounds (column "base"), to compare two builds. Not run in CI.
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
