#!/usr/bin/env bash
# Installs the dependencies, builds, and prints a sample receipt page through
# Rastertotavroescpos into a file of printer bytes (out/sample-escpos.bin).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" "$top/build"
mkdir -p "$top/out"
"$top/build/bin/tavro_sample_raster" > "$top/out/sample.ras"
"$top/build/bin/Rastertotavroescpos" 1 user sample 1 "" "$top/out/sample.ras" > "$top/out/sample-escpos.bin"
echo "Printer stream: out/sample-escpos.bin ($(stat -c %s "$top/out/sample-escpos.bin") bytes)"
