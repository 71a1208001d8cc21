#!/usr/bin/env bash
# Installs the dependencies, builds, installs the driver package into a staging folder, and
# prints the sample document (packaging/sample/sample.pdf) through CUPS -- CUPS's own PDF
# filters and Ghostscript, then the Tavro filter named by each model's PPD -- into one printer
# stream per printer model, out/sample-<model>.bin, with a PNG preview of each printed page
# next to it (out/sample-<model>-<page>.png). Nothing is installed into the system's CUPS.
set -euo pipefail
# cupsfilter lives in the administrator's folder.
export PATH=$PATH:/usr/sbin:/sbin
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" "$top/build"

build=$top/build
stage=$build/packaging/stage-main
root=$build/packaging/cups-main
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" >/dev/null
filterdir=$(sed -n 's/^TAVRO_CUPS_FILTER_DIR:PATH=//p' "$build/CMakeCache.txt")
ppddir=$(sed -n 's/^TAVRO_CUPS_PPD_DIR:PATH=//p' "$build/CMakeCache.txt")
bash "$top/packaging/scripts/cups-root.sh" "$stage" "$filterdir" "$ppddir" "$root"

sample=$top/packaging/sample/sample.pdf
mkdir -p "$top/out"
# Every model: every PPD the build installs (one per model of packaging/tavro.drv).
for ppd in "$stage$ppddir"/*.ppd; do
  model=$(basename "$ppd" .ppd)
  mapfile -t options < <(bash "$top/packaging/scripts/sample-options.sh" "$model")
  stream=$top/out/sample-$model.bin
  rm -f "$top/out/sample-$model"-*.png
  if ! cupsfilter -c "$root/cups-files.conf" -p "$ppd" -m printer/tavro -e "${options[@]}" \
      "$sample" > "$stream" 2> "$top/out/sample-$model.log"; then
    echo "cupsfilter failed for $model; see out/sample-$model.log" >&2
    exit 1
  fi
  previews=$("$build/bin/tavro-preview" "$stream" "$top/out/sample-$model" | tr '\n' ' ')
  echo "$model: out/$(basename "$stream") ($(stat -c %s "$stream") bytes), previews: ${previews//$top\//}"
done
