#!/usr/bin/env bash
# The tests' own Wine prefix, never the user's ~/.wine:
#   wineprefix.sh make DIR         a fresh prefix in DIR (wineboot; about ten seconds)
#   wineprefix.sh run DIR PROG...  runs a Windows program in it from its drive C:, so a test's
#                                  /tmp lies inside the prefix; Freedoom's folder is seen there too
#   wineprefix.sh remove DIR       stops its wineserver and removes it
# Each program gets only the environment given here.
set -euo pipefail
what=$1 dir=$2
shift 2
winenv=(env -i PATH=/usr/bin:/bin HOME="$dir/home" WINEPREFIX="$dir" WINEDEBUG=-all
        WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8)
case $what in
make)
    rm -rf "$dir"
    mkdir -p "$dir/home"
    "${winenv[@]}" wineboot -i >/dev/null 2>&1
    "${winenv[@]}" wineserver -w
    ln -s /usr "$dir/drive_c/usr"
    mkdir -p "$dir/drive_c/tmp"
    ;;
run)
    cd "$dir/drive_c"
    exec "${winenv[@]}" wine "$@"
    ;;
remove)
    [ -d "$dir" ] && "${winenv[@]}" wineserver -k 2>/dev/null || true
    rm -rf "$dir"
    ;;
esac
