#!/usr/bin/env bash
# Builds the Debian packages printer-driver-tavro and tavro-printer-app from the sources of this
# folder (committed or not) for this machine's architecture or, cross-built, for mips64el, into
# build-deb/<arch>/; prints the paths of the .deb files, one a line.
# Usage: package.sh [ARCH]     (ARCH: this machine's, or mips64el)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_arch=$(dpkg --print-architecture)
arch=${1:-$build_arch}
out=$top/build-deb/$arch
src=$out/printer-driver-tavro

for tool in dpkg-buildpackage dh; do
  command -v "$tool" >/dev/null || {
    echo "package.sh: $tool not found: run scripts/setup.sh (Debian packages dpkg-dev, debhelper)" >&2
    exit 1
  }
done

rm -rf "$out"
mkdir -p "$src"
# The sources as git knows them, without build folders or other untracked files.
(cd "$top" && git ls-files -z --cached --others --exclude-standard \
  | xargs -0 -I{} sh -c '[ -e "{}" ] && printf "%s\0" "{}"' | tar --null -T - -cf -) \
  | tar -xf - -C "$src"

options=(-b -uc -us)
if [ "$arch" != "$build_arch" ]; then
  if [ "$arch" != mips64el ]; then
    echo "package.sh: no cross build for $arch (only mips64el)" >&2
    exit 2
  fi
  TAVRO_SYSROOT=$(bash "$top/scripts/mips64el-sysroot.sh")
  export TAVRO_SYSROOT
  # The target's build dependencies are in the target tree, not in this machine's package
  # database, so dpkg cannot check them; the toolchain file checks what the build needs.
  options+=(-a "$arch" -d)
fi
(cd "$src" && dpkg-buildpackage "${options[@]}") > "$out/build.log" 2>&1 || {
  tail -30 "$out/build.log" >&2
  echo "package.sh: the package build failed; see $out/build.log" >&2
  exit 1
}
# The packages, without the debugging symbols packages dh makes next to them.
ls "$out"/*_"$arch".deb | grep -v -- -dbgsym_
