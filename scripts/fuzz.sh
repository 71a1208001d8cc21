#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs every target at once for SECONDS seconds each (default 60), starting from seed
# corpora made from the tests' fixtures. Usage: fuzz.sh [SECONDS]
# Inputs that crash a target land in build-fuzz/fuzz/findings/<target>/; the corpora grown
# on the way stay in build-fuzz/fuzz/corpus/<target>/ for the next run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
bash "$top/scripts/setup.sh"

build=$top/build-fuzz
cmake -S "$top" -B "$build" -DTAVRO_FUZZ=ON -DTAVRO_SANITIZE=ON -DTAVRO_WERROR=ON -DTAVRO_WINDOWS=OFF \
  -DTAVRO_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_all >/dev/null

work=$build/fuzz
# A target per printer language of the table (fuzz_<name>), and the others.
mapfile -t targets < <(awk '!/^#/ && NF { print "fuzz_" $1 }' "$top/filters/languages.txt")
targets+=(fuzz_decode fuzz_pellarin fuzz_app_input)
rm -rf "$work/seeds" "$work/logs" "$work/findings"
"$build/bin/fuzz_seeds" "$work/seeds"
"$build/bin/fuzz_app_seeds" "$work/seeds"
mkdir -p "$work/logs"

# The frame refuses pages over its page limit, which the fuzz build lowers to 2 MB; the
# decoders' page limit is lowered too. An allocation over 256 MB is a finding, and so is a
# process that really uses over 2 GB (resident memory).
# A compressed raster makes libcups allocate a row of the header's cupsBytesPerLine (up to
# 4 GB) before the frame sees the header; the filter targets skip inputs that reach a header
# the frame would refuse that way (fuzz/filter_fuzz.cc), so the limits hold for them too.
# The decoders' streams may grow to 64 KB, as long as the longest seeds.
# fuzz_app_input reads its rasters through libcups without that skip: its single-allocation
# limit is 4096 MB, which no 32-bit cupsBytesPerLine reaches (libFuzzer reports sizes of 4096 MB
# and up); a calloc that large is never touched, and memory really used is still caught by the
# resident memory limit.
for target in "${targets[@]}"; do
  mkdir -p "$work/corpus/$target" "$work/findings/$target"
  max_len=()
  malloc_limit=256
  case $target in
    fuzz_decode) max_len=(-max_len=65536) ;;
    fuzz_app_input) malloc_limit=4096 ;;
  esac
  "$build/bin/$target" -max_total_time="$seconds" -timeout=30 -malloc_limit_mb=$malloc_limit "${max_len[@]}" \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$work/findings/$target/" \
    "$work/corpus/$target" "$work/seeds/$target" >"$work/logs/$target.log" 2>&1 &
done
for job in $(jobs -p); do
  wait "$job" || true
done

# A target that did not run fails the script; findings fail it unless TAVRO_FUZZ_REPORT_ONLY is
# set (CI sets it: a random search finds different inputs on different runs, and a landing
# must not depend on that; the findings are still listed in CI's log).
status=0
found_any=0

for target in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/logs/$target.log")
  # Crashes, leaks, timeouts and out-of-memory inputs; libFuzzer also keeps slow inputs there.
  found=$(find "$work/findings/$target" -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "$target: ${runs:-?} executions, $found finding(s)"
  [ -n "$runs" ] || status=1
  if [ "$found" -gt 0 ] || [ -z "$runs" ]; then
    found_any=1
    grep -m1 -E 'ERROR: |SUMMARY: |deadly signal|timeout' "$work/logs/$target.log" || true
  fi
done
if [ "$found_any" -ne 0 ] && [ -z "${TAVRO_FUZZ_REPORT_ONLY:-}" ]; then
  status=1
elif [ "$found_any" -ne 0 ]; then
  echo "fuzz: findings above, kept in $work/findings/ (reported only)"
fi
exit $status
