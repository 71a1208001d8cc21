#!/usr/bin/env bash
# Configures and builds the project with warnings as errors and with the benchmarks.
# Usage: build.sh [BUILD_DIR] [--toolchain FILE] [extra cmake arguments...]
# With --toolchain cmake/mips64el-linux-gnuabi64.cmake it cross-builds for mips64el, making the
# target tree (scripts/mips64el-sysroot.sh) first when it is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
shift || true
args=(-DTAVRO_WERROR=ON -DTAVRO_BENCHMARKS=ON)
if [ "${1:-}" = --toolchain ]; then
  if [ $# -lt 2 ]; then
    echo "build.sh: --toolchain needs a CMake toolchain file" >&2
    exit 2
  fi
  toolchain=$2
  shift 2
  # A relative name is looked up from here, then from the source folder.
  [ -f "$toolchain" ] || toolchain=$top/$toolchain
  if [ ! -f "$toolchain" ]; then
    echo "build.sh: no toolchain file $toolchain" >&2
    exit 2
  fi
  toolchain=$(realpath "$toolchain")
  args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  case $(basename "$toolchain") in
    mips64el-*) args+=(-DTAVRO_SYSROOT="$(bash "$top/scripts/mips64el-sysroot.sh")") ;;
  esac
fi
cmake -S "$top" -B "$dir" "${args[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
