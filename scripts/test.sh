#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test; builds the shipped programs with the
# other compilers and flags they must build warning-free with; cross-builds them for mips64el and
# runs their tests under qemu-user; builds, installs and removes the Debian packages; then builds
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the filter and printer
# application tests once more; then runs the fuzz targets for a minute each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"

bash "$top/scripts/build.sh" "$top/build"
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)")

bash "$top/scripts/flag-builds.sh" "$top"

# The shipped target: a mips64el cross build with the printer application (named, as a build
# folder of an earlier configuration may hold it switched off), its tests under qemu-user, and
# its filters compared with this machine's on the same jobs.
bash "$top/scripts/build.sh" "$top/build-mips64el" --toolchain cmake/mips64el-linux-gnuabi64.cmake \
  -DTAVRO_BENCHMARKS=OFF -DTAVRO_PRINTER_APP=ON -DTAVRO_HOST_BUILD="$top/build"
(cd "$top/build-mips64el" && ctest --output-on-failure -j "$(nproc)" -E clang_format)

# The Debian packages: built, installed, printed with, removed; mips64el's compared with them.
bash "$top/packaging/scripts/deb-test.sh"

bash "$top/scripts/build.sh" "$top/build-sanitize" -DTAVRO_SANITIZE=ON -DTAVRO_WINDOWS=OFF \
  -DTAVRO_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
# The printer application's tests run here too: the leaks PAPPL and libcups leave at exit are
# suppressed for them (printer-app/tests/leak-suppressions.txt), and a server that ends with a
# sanitizer's report fails its test.
(cd "$top/build-sanitize" && ctest --output-on-failure -j "$(nproc)" -LE 'wine|cups')

# Every fuzz target for a minute, all at once, under the same sanitizers (clang's libFuzzer).
# Findings are reported, not counted as failures: the search is random (see scripts/fuzz.sh).
TAVRO_FUZZ_REPORT_ONLY=1 bash "$top/scripts/fuzz.sh" 60
