#!/usr/bin/env bash
# The Windows download: one static wadwalkr.scr of at most 2 MiB, needing no DLL but Windows'
# own, with its icon, dialog and version; the zip with it, the README and the licences.
#   package_test.sh WINDOWS-BUILD VERSION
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
# Its resources as windres reads them back: the icon, the settings dialog, the name Windows lists
# and the version.
resources=$(x86_64-w64-mingw32-windres -i "$scr" -J coff -O rc)
for type in "group icon" dialog stringtable version; do
    grep -qF "Type: $type" <<<"$resources" || fail "no $type resource"
done
grep -qF 'VALUE "FileVersion", "'"$2"'"' <<<"$resources" || fail "the version resource is not $2"
grep -qF 'VALUE "OriginalFilename", "wadwalkr.scr"' <<<"$resources" || fail "the version resource names another file"
grep -qF 'CAPTION "WAD Walker settings"' <<<"$resources" || fail "no settings dialog"
zip=$(ls "$build"/wadwalkr-*-windows.zip)
names=$(unzip -Z1 "$zip" | grep -v '/$' | sed 's#^[^/]*/##' | sort | tr '\n' ' ')
[ "$names" = "LICENSE.txt MINGW-W64.txt README.txt wadwalkr.scr " ] || fail "the zip holds: $names"
unzip -p "$zip" '*/wadwalkr.scr' | cmp -s - "$scr" || fail "the zip's wadwalkr.scr is not the one built"
echo "1 passed, 0 failed"
