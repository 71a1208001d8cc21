#!/usr/bin/env bash
# Builds the shipped programs (filters, preview tool) with warnings as errors under the flags
# others build them with: GCC at -O3 (CMake's Release), clang, and Debian's default package
# flags (dpkg-buildflags). The normal build (scripts/build.sh) is GCC at -O2.
# Usage: flag-builds.sh [PARENT_DIR]   (default: the source folder; builds go to build-<name>)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
parent=${1:-$top}
# Without the tests the build must not need the test-only packages: they are hidden from it
# (libpng is not: the printer application decodes PNG jobs with it).
common=(-DTAVRO_WERROR=ON -DBUILD_TESTING=OFF -DTAVRO_WINDOWS=OFF
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON)

variant() {
  local name=$1
  shift
  echo "== $name"
  env "$@" cmake --no-warn-unused-cli -S "$top" -B "$parent/build-$name" "${common[@]}" "${cmake_args[@]}" >/dev/null
  cmake --build "$parent/build-$name" -j "$(nproc)" >/dev/null
}

cmake_args=(-DCMAKE_BUILD_TYPE=Release)
variant gcc-o3 CC=gcc CXX=g++

cmake_args=()
variant clang CC=clang CXX=clang++

# As debhelper builds a package: no build type of CMake's, the flags from the environment,
# the preprocessor flags added to the compiler flags.
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake_args=(-DCMAKE_BUILD_TYPE=None)
variant dpkg-buildflags CC=gcc CXX=g++ \
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
