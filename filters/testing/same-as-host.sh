#!/usr/bin/env bash
# Runs the filters of a cross build (through the emulator) and the filters of this machine's
# build on the same rasters, PPDs and job options, and fails unless every run gives the same
# standard output bytes, the same messages and the same exit status.
# Usage: same-as-host.sh HOST_BIN TARGET_BIN PPD_DIR WORK_DIR EMULATOR [EMULATOR ARGS...]
#   HOST_BIN    this machine's build (filters and tavro_identity_rasters)
#   TARGET_BIN  the cross build's filters
#   PPD_DIR     the PPDs compiled from tavro.drv
set -euo pipefail
host=$1 target=$2 ppds=$3 work=$4
shift 4
emulator=("$@")

rm -rf "$work"
mkdir -p "$work/host" "$work/target"
"$host/tavro_identity_rasters" "$work"

# Job options that move every option of a family off its PPD default.
label_options="Threshold=88 LabelLeft=26 LabelTop=22"
declare -A options=(
  [Rastertotavrozpl]="$label_options InputSlot=2 MediaType=3 OutputMode=4 Darkness=7 AutoCut=1"
  [Rastertotavrocpcl]="$label_options MediaType=2 Darkness=9"
  [Rastertotavroescpos]="$label_options AutoCut=0 MoneyBox=1"
  [Rastertotavro24poki]="Threshold=168 PrintQuality=2 MinRed=64"
  [Rastertotavro24pokiz]="Threshold=168 PrintQuality=1"
)
# The resolutions each filter tells apart.
declare -A resolutions=(
  [Rastertotavrozpl]="203x203 300x300 406x406 600x600"
  [Rastertotavrocpcl]="203x203"
  [Rastertotavroescpos]="203x203 406x406"
  [Rastertotavro24poki]="90x90 120x120 180x180 360x180 360x360"
  [Rastertotavro24pokiz]="90x90 120x120 180x180 360x180 360x360"
)
# Every PPD compiled from tavro.drv, with the filter it names.
cases=()
for ppd in "$ppds"/*.ppd; do
  filter=$(sed -n 's/^[*]cupsFilter2\{0,1\}:.* \([^ "]*\)"$/\1/p' "$ppd" | head -1)
  if [ -z "$filter" ] || [ -z "${resolutions[$filter]:-}" ] || [ -z "${options[$filter]:-}" ]; then
    echo "$(basename "$ppd"): its filter \"$filter\" has no resolutions or options here" >&2
    exit 1
  fi
  cases+=("$filter $(basename "$ppd") ${resolutions[$filter]}")
done
[ "${#cases[@]}" -gt 0 ] || { echo "no PPD in $ppds" >&2; exit 1; }

runs=0
failures=0
# run NAME FILTER PPD|- OPTIONS INPUT [FILE]: one job on both builds, standard input from
# INPUT, compared. Both programs are started as ./FILTER from their own folder, so that they
# see the same argv[0].
run() {
  local name=$1 filter=$2 ppd=$3 opts=$4 input=$5
  shift 5
  local side dir bin status
  for side in host target; do
    dir=$work/$side
    bin=$host
    local command=("./$filter")
    if [ "$side" = target ]; then
      bin=$target
      command=("${emulator[@]}" "./$filter")
    fi
    status=0
    (
      cd "$bin"
      if [ "$ppd" = - ]; then unset PPD; else export PPD=$ppd; fi
      export LANG=C
      unset LC_ALL LC_MESSAGES
      exec "${command[@]}" 1 user title 1 "$opts" "$@" < "$input" > "$dir/$name.out" \
        2> "$dir/$name.err"
    ) || status=$?
    echo "$status" > "$dir/$name.status"
  done
  runs=$((runs + 1))
  local what
  for what in out err status; do
    if ! cmp -s "$work/host/$name.$what" "$work/target/$name.$what"; then
      echo "DIFFERENT $what: $name ($filter, PPD $ppd, options '$opts')"
      cmp "$work/host/$name.$what" "$work/target/$name.$what" | head -1 || true
      failures=$((failures + 1))
    fi
  done
}

for entry in "${cases[@]}"; do
  read -r filter model resolutions <<< "$entry"
  for res in $resolutions; do
    raster=$work/colour-$res.ras
    run "$filter-$res-defaults" "$filter" "$ppds/$model" "" /dev/null "$raster"
    run "$filter-$res-options" "$filter" "$ppds/$model" "${options[$filter]}" /dev/null "$raster"
    run "$filter-$res-no-options" "$filter" "$work/no-options.ppd" "" /dev/null "$raster"
    run "$filter-$res-no-ppd" "$filter" - "" /dev/null "$raster"
  done
  # Grey and 1-bit pages, the raster on standard input, a raster cut short, a wrong command line.
  dpi=203
  case $filter in Rastertotavro24poki*) dpi=180 ;; esac
  run "$filter-grey8" "$filter" "$ppds/$model" "" /dev/null "$work/grey8-$dpi.ras"
  run "$filter-black1-stdin" "$filter" "$ppds/$model" "" "$work/black1-$dpi.ras"
  run "$filter-truncated" "$filter" "$ppds/$model" "" /dev/null "$work/truncated.ras"
  run "$filter-usage" "$filter" - "" /dev/null extra extra
done

echo "$runs jobs, each on both builds: $failures differences"
[ "$failures" -eq 0 ]
