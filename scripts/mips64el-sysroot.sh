#!/usr/bin/env bash
# Makes the mips64el target tree the cross build compiles against and qemu-user runs in: the
# target's C library, libcups, libcupsimage, zlib, libpng, GoogleTest and PAPPL (with the
# libraries it links), unpacked from Debian's mips64el packages (same release as this machine,
# from its package sources) without running anything of the target. Made once in a cache
# folder outside the source tree and reused; prints its path.
# Usage: mips64el-sysroot.sh [DIR]   (default: $XDG_CACHE_HOME/tavro, else ~/.cache/tavro)
set -euo pipefail
packages=libc6-dev,libcups2-dev,libcupsimage2-dev,zlib1g-dev,libpng-dev,libgtest-dev,libpappl-dev
. /etc/os-release
release=${VERSION_CODENAME:?no release code name in /etc/os-release}
cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/tavro}
root=$cache/sysroot-mips64el-$release
stamp="$release $packages shlibs"

if [ -f "$root/.tavro-sysroot" ] && [ "$(cat "$root/.tavro-sysroot")" = "$stamp" ]; then
  echo "$root"
  exit 0
fi
command -v mmdebstrap >/dev/null || {
  echo "mips64el-sysroot: mmdebstrap not found: install the Debian package mmdebstrap" >&2
  exit 1
}

mkdir -p "$cache"
rm -rf "$root" "$root.new"
mmdebstrap --quiet --arch=mips64el --variant=extract --include="$packages" \
  --skip=cleanup/apt/cache "$release" "$root.new" >&2
# Nothing is registered in a package database: keep the libraries' shlibs lines (which package
# and version each shared library needs), for the dependencies of a cross-built package.
for deb in "$root.new"/var/cache/apt/archives/*.deb; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./shlibs 2>/dev/null || true
done > "$root.new/.tavro-shlibs"
rm -f "$root.new"/var/cache/apt/archives/*.deb
# Absolute symbolic links (the loader lib64/ld.so.1, the libraries' .so links) would point into
# this machine's own folders, where qemu and the linker would follow them: make them relative.
while IFS= read -r link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root.new$target")" "$link"
done < <(find "$root.new/lib64" "$root.new/usr/lib" -type l -lname '/*')
echo "$stamp" > "$root.new/.tavro-sysroot"
mv "$root.new" "$root"
echo "$root"
