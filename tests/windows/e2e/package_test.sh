#!/usr/bin/env bash
# The Windows download: one static wadwalkr.scr of at most 2 MiB, needing no DLL but Windows'
# own, with its version and icon; the zip with it, the README and the licences.
set -euo pipefail
build=$1
scr=$build/src/saver/wadwalkr.scr
fail() { echo "FAIL: $*"; exit 1; }
size=$(stat -c %s "$scr")
[ "$size" -le $((2 * 1024 * 1024)) ] || fail "wadwalkr.scr is $size bytes"
# Every DLL it imports is one Windows has.
dlls=$(x86_64-w64-mingw32-objdump -p "$scr" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
    case $dll in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|comdlg32.dll|msvcrt.dll|shell32.dll|ole32.dll) ;;
    *) fail "imports $dll" ;;
    esac
done
# The version resource names the file and the version, in UTF-16 as Windows keeps it.
strings16=$(strings -el "$scr")
for s in OriginalFilename wadwalkr.scr FileVersion "$2"; do
    grep -qxF "$s" <<<"$strings16" || fail "no $s in the version resource"
done
x86_64-w64-mingw32-objdump -h "$scr" | grep -q '\.rsrc' || fail "no resources"
zip=$(ls "$build"/wadwalkr-*-windows.zip)
names=$(unzip -Z1 "$zip" | sed 's#^[^/]*/##' | sort | tr '\n' ' ')
[ "$names" = " LICENSE.txt MINGW-W64.txt README.txt wadwalkr.scr " ] || [ "$names" = "LICENSE.txt MINGW-W64.txt README.txt wadwalkr.scr " ] || fail "the zip holds: $names"
echo "1 passed, 0 failed"
