#!/usr/bin/env bash
# Checks a cross-built Windows program: its machine and subsystem, that it needs no DLL but
# the system's, and, when asked, that its manifest requests administrator rights.
#
#   check-exe.sh OBJDUMP EXE MACHINE SUBSYSTEM [--admin] [--dlls DLL...]
#     MACHINE: pei-i386 or pei-x86-64; SUBSYSTEM: gui or console; DLLs compared without case
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: check-exe.sh OBJDUMP EXE MACHINE SUBSYSTEM [--admin] [--dlls DLL...]" >&2; exit 2; }
objdump=$1 exe=$2 machine=$3 subsystem=$4
shift 4
admin=no
allowed=()
while [ $# -gt 0 ]; do
  case $1 in
    --admin) admin=yes; shift ;;
    --dlls) shift; allowed=("$@"); break ;;
    *) echo "check-exe: unknown option $1" >&2; exit 2 ;;
  esac
done

fail() {
  echo "check-exe: $exe: $*" >&2
  exit 1
}

[ -f "$exe" ] || fail "not built"
headers=$("$objdump" -p "$exe") || fail "not a PE file"
grep -q "file format $machine\$" <<<"$headers" || fail "not $machine"
case $subsystem in
  gui) grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a GUI program" ;;
  console) grep -q 'Subsystem.*(Windows CUI)' <<<"$headers" || fail "not a console program" ;;
esac

if [ ${#allowed[@]} -gt 0 ]; then
  while read -r dll; do
    ok=no
    for want in "${allowed[@]}"; do
      [ "${dll,,}" = "${want,,}" ] && ok=yes
    done
    [ $ok = yes ] || fail "needs $dll, which is not a system DLL it may use"
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
fi

if [ $admin = yes ]; then
  # The manifest is stored as plain text in the resource section.
  grep -aq '<requestedExecutionLevel level="requireAdministrator"' "$exe" ||
    fail "its manifest does not request administrator rights"
fi
echo "check-exe: $exe: ok"
