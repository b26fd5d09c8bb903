#!/usr/bin/env bash
# Builds the Debian package into a temporary folder and checks its fields and contents.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
out=$(mktemp -d /tmp/wadwalkr-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }
debs=("$out"/wadwalkr_"$version"_*.deb)
[ -f "${debs[0]}" ] || { ls "$out"; fail "no wadwalkr_${version}_*.deb"; }
deb=${debs[0]}

info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = wadwalkr ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ "$(field Recommends)" = freedoom ] || fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = xscreensaver ] || fail "Suggests: $(field Suggests)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
# From the program's shared libraries, not written by hand.
for lib in libsdl2-2.0-0 libgif7 libc6 libstdc++6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q '^ Description: .*screen saver' <<<"$info" || fail "no description: $info"
grep -q 'as an xscreensaver hack' <<<"$info" || fail "no long description: $info"

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/games/wadwalkr ./usr/share/man/man6/wadwalkr.6.gz ./usr/share/xscreensaver/config/wadwalkr.xml; do
    grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path: $contents"
done
mode=$(dpkg-deb --contents "$deb" | awk '$NF == "./usr/games/wadwalkr" {print $1}')
[ "$mode" = "-rwxr-xr-x" ] || fail "the program's mode is $mode"
echo "$(basename "$deb"): Depends: $depends"
