#!/usr/bin/env bash
# Configures and builds the project with warnings as errors and with the benchmarks.
# Usage: build.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
shift || true
cmake -S "$top" -B "$dir" -DTAVRO_WERROR=ON -DTAVRO_BENCHMARKS=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
