#!/usr/bin/env bash
# Makes the Debian package as scripts/package.sh does, in a temporary folder, and checks its
# fields, its contents, the program's hardening and stripping, the menu entries and AppStream data
# as their validators read them, the copyright and changelog Debian asks for, and, when lintian
# is installed, that lintian has nothing to say.
# Usage: package_test.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1 version=$2
out=$(mktemp -d /tmp/wadwalkr-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
    bash "$source/scripts/package.sh" "$out/build" >"$out/package.log" 2>&1 || { cat "$out/package.log"; exit 1; }

fail() { echo "FAIL: $*"; exit 1; }
debs=("$out"/build/wadwalkr_"$version"_*.deb)

# The README's package lines, as its run: package markers give them: the build is the one made
# above (into a folder of this test's own instead of build/package), each install's file pattern
# names the package it made, through sudo and as root, and root, whose PATH has no /usr/games,
# runs the program by its path.
readme=$(awk '/^<!-- run: package -->$/ { marked = 1; next }
              marked && /^    / { print substr($0, 5); next }
              marked && NF { marked = 0 }' "$source/README.md")
[ "$(sed -n 1p <<<"$readme")" = "bash scripts/package.sh" ] || fail "the README builds the package otherwise: $readme"
installs=() runs=()
while IFS= read -r line; do
    case $line in
    "bash scripts/package.sh") ;;
    "sudo apt install ./build/package/"* | "apt install ./build/package/"*)
        matched=("$out"/build/${line#*apt install ./build/package/})
        [ ${#matched[@]} -eq 1 ] && [ "${matched[0]}" = "${debs[0]}" ] || fail "$line does not name the package: ${matched[*]}"
        installs+=("${line%% *}") ;;
    "/usr/games/wadwalkr" | "/usr/games/wadwalkr "*) runs+=("$line") ;;
    *) fail "the README installs the package otherwise: $line" ;;
    esac
done <<<"$readme"
[ "${installs[*]}" = "sudo apt" ] || fail "the README installs through sudo and then as root: ${installs[*]}"
[ ${#runs[@]} -ge 1 ] || fail "the README runs no program by its path as root"
[ -f "${debs[0]}" ] || { ls "$out/build"; fail "no wadwalkr_${version}_*.deb"; }
deb=${debs[0]}

info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = wadwalkr ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ "$(field Recommends)" = freedoom ] || fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = xscreensaver ] || fail "Suggests: $(field Suggests)"
maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@([^\>]+)\>$ ]] || fail "Maintainer is not a name and an address: $maintainer"
# Domains reserved for examples and tests reach nobody.
[[ ${BASH_REMATCH[1]} =~ (^|\.)(example(\.(com|net|org))?|invalid|test|localhost)$ ]] &&
    fail "Maintainer's address reaches nobody: $maintainer"
depends=$(field Depends)
# From the program's shared libraries, not written by hand.
for lib in libsdl2-2.0-0 libgif7 libc6 libstdc++6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q '^ Description: .*screen saver' <<<"$info" || fail "no description: $info"
grep -q 'as an xscreensaver hack' <<<"$info" || fail "no long description: $info"
# It names every way the program shows its pictures, as the README and the manual page do.
for way in X11 Wayland terminal GIF; do
    grep -q "\b$way\b" <<<"$info" || fail "the description does not name $way: $info"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
doc=./usr/share/doc/wadwalkr
for path in ./usr/games/wadwalkr ./usr/share/man/man6/wadwalkr.6.gz ./usr/share/xscreensaver/config/wadwalkr.xml \
            "$doc/copyright" "$doc/changelog.gz" ./usr/share/applications/wadwalkr.desktop \
            ./usr/share/applications/screensavers/wadwalkr.desktop ./usr/share/icons/hicolor/scalable/apps/wadwalkr.svg \
            ./usr/share/metainfo/org.wadwalkr.wadwalkr.metainfo.xml; do
    grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path: $contents"
done
# The links MATE's screen saver and xsecurelock run, relative within /usr.
links=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^l/ {print $(NF-2), $NF}')
want_links='./usr/libexec/xscreensaver/wadwalkr ../../games/wadwalkr
./usr/libexec/xsecurelock/saver_wadwalkr ../../games/wadwalkr'
[ "$links" = "$want_links" ] || fail "the package's links: $links"
mode=$(dpkg-deb --contents "$deb" | awk '$NF == "./usr/games/wadwalkr" {print $1}')
[ "$mode" = "-rwxr-xr-x" ] || fail "the program's mode is $mode"

root=$out/root
dpkg-deb --extract "$deb" "$root"
bin=$root/usr/games/wadwalkr
sections=$(readelf --section-headers --wide "$bin")
for section in .symtab .debug_info .comment; do
    ! grep -qF " $section " <<<"$sections" || fail "the program keeps its $section section"
done
# Read-only relocations bound at start, a position-independent program, fortified calls.
# Each listing is read whole before grep looks: grep -q leaves at its first match, and under
# pipefail the writer it left behind would fail the line.
grep -q GNU_RELRO <<<"$(readelf --program-headers --wide "$bin")" || fail "no read-only relocations"
flags=$(readelf --dynamic --wide "$bin" | grep -E '\((FLAGS|FLAGS_1)\)' || true)
grep -q 'FLAGS_1.*\bNOW\b' <<<"$flags" || fail "symbols are not bound at start: $flags"
grep -q 'FLAGS_1.*\bPIE\b' <<<"$flags" || fail "the program is not position-independent: $flags"
grep -q '__[a-z_]*_chk\b' <<<"$(readelf --dyn-syms --wide "$bin")" || fail "no fortified calls in the program"
[ "$("$bin" --version)" = "wadwalkr $version" ] || fail "the packaged program does not run"
for run in "${runs[@]}"; do
    [ -x "$root${run%% *}" ] || fail "$run: the package puts no program there"
done

# The menu entries and the AppStream data as the desktop's own tools read them: no error, no
# warning (desktop-file-validate's hints and appstreamcli's pedantic notes are advice).
share=$root/usr/share
for entry in "$share/applications/wadwalkr.desktop" "$share/applications/screensavers/wadwalkr.desktop"; do
    said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $said"
    ! grep -E ': (error|warning):' <<<"$said" || fail "desktop-file-validate on $entry: $said"
done
grep -qx 'Exec=/usr/libexec/xscreensaver/wadwalkr --root' "$share/applications/screensavers/wadwalkr.desktop" ||
    fail "MATE's entry does not run the link in its hack folder"
grep -qx 'OnlyShowIn=MATE;' "$share/applications/screensavers/wadwalkr.desktop" || fail "MATE's entry is not MATE's alone"
[ -x "$root/usr/libexec/xscreensaver/wadwalkr" ] || fail "the link MATE runs leads to no program"
said=$(appstreamcli validate --no-net --explain "$share/metainfo/org.wadwalkr.wadwalkr.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $said"
! grep -E '^(E|W):' <<<"$said" || fail "appstreamcli validate: $said"
grep -q "<release version=\"$version\"" "$share/metainfo/org.wadwalkr.wadwalkr.metainfo.xml" ||
    fail "the AppStream data names another release"

copyright=$root/usr/share/doc/wadwalkr/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable: $(head -1 "$copyright")"
grep -qx "Upstream-Contact: $maintainer" "$copyright" || fail "the copyright file names another contact"
changelog=$out/changelog
gzip -dc "$root/usr/share/doc/wadwalkr/changelog.gz" >"$changelog" || fail "changelog.gz is not gzip"
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] || fail "the changelog's version: $(head -1 "$changelog")"
[ "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" = "$maintainer" ] || fail "the changelog's maintainer differs"
date=$(dpkg-parsechangelog -l "$changelog" -S Date)
page_date=$(gzip -dc "$root/usr/share/man/man6/wadwalkr.6.gz" | awk '$1 == ".TH" {print $4}')
[ "$(date -u -d "$date" +%F)" = "$page_date" ] || fail "the changelog's date $date is not the manual page's $page_date"

if command -v lintian >/dev/null; then
    # lintian warns on standard error that it runs as root, as every test here does.
    tags=$(lintian -I "$deb" 2>"$out/lintian.err") || { cat "$out/lintian.err"; fail "lintian: $tags"; }
    [ -z "$tags" ] || fail "lintian: $tags"
    echo "lintian -I: nothing to report"
fi
echo "$(basename "$deb"): Depends: $depends"
