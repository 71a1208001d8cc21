#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test; builds the shipped programs with the
# other compilers and flags they must build warning-free with; then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the filter tests once more; then
# runs the fuzz targets for a minute each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

bash "$top/scripts/build.sh" "$top/build"
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)")

bash "$top/scripts/flag-builds.sh" "$top"

bash "$top/scripts/build.sh" "$top/build-sanitize" -DTAVRO_SANITIZE=ON -DTAVRO_WINDOWS=OFF \
  -DTAVRO_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
# The printer application's tests are left out here: its programs end with the allocations of
# PAPPL's (uninstrumented) library still held, which the leak checker reports as failures.
(cd "$top/build-sanitize" && ctest --output-on-failure -j "$(nproc)" -LE 'wine|cups|printer-app')

# Every fuzz target for a minute, all at once, under the same sanitizers (clang's libFuzzer).
bash "$top/scripts/fuzz.sh" 60
