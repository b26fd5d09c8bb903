#!/usr/bin/env bash
# Installs the build into a temporary root as a package would and checks what lands where:
# the program among the games, its manual page, the hack description xscreensaver reads, the
# links MATE's screen saver and xsecurelock run, the menu entry with its icon and AppStream data,
# and the copyright and changelog of its documentation folder.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
root=$(mktemp -d /tmp/wadwalkr-install-XXXXXX)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
bin=$root/usr/games/wadwalkr
man=$root/usr/share/man/man6/wadwalkr.6.gz
xml=$root/usr/share/xscreensaver/config/wadwalkr.xml
doc=$root/usr/share/doc/wadwalkr
[ -x "$bin" ] || fail "no program at usr/games/wadwalkr"
[ -f "$man" ] || fail "no manual page at usr/share/man/man6/wadwalkr.6.gz"
[ -f "$xml" ] || fail "no hack description at usr/share/xscreensaver/config/wadwalkr.xml"
[ -f "$doc/copyright" ] || fail "no copyright at usr/share/doc/wadwalkr/copyright"
gzip -t "$doc/changelog.gz" || fail "no gzipped changelog at usr/share/doc/wadwalkr/changelog.gz"
gzip -t "$man" || fail "the manual page is not gzip"
grep -q '^\.TH WADWALKR 6' <<<"$(gzip -dc "$man")" || fail "the manual page has no title line"
grep -q '<command arg="--root"/>' "$xml" || fail "the hack description does not start with --root"
out=$("$bin" --version) || fail "the installed program did not run"
[ "$out" = "wadwalkr $version" ] || fail "version line: $out"
for link in usr/libexec/xscreensaver/wadwalkr usr/libexec/xsecurelock/saver_wadwalkr; do
    [ "$(readlink "$root/$link")" = ../../games/wadwalkr ] || fail "$link points at $(readlink "$root/$link")"
done
# Nothing but these files and links.
want='usr/games/wadwalkr
usr/libexec/xscreensaver/wadwalkr
usr/libexec/xsecurelock/saver_wadwalkr
usr/share/applications/screensavers/wadwalkr.desktop
usr/share/applications/wadwalkr.desktop
usr/share/doc/wadwalkr/changelog.gz
usr/share/doc/wadwalkr/copyright
usr/share/icons/hicolor/scalable/apps/wadwalkr.svg
usr/share/man/man6/wadwalkr.6.gz
usr/share/metainfo/org.wadwalkr.wadwalkr.metainfo.xml
usr/share/xscreensaver/config/wadwalkr.xml'
got=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
[ "$got" = "$want" ] || fail "installed: $(diff <(echo "$want") <(echo "$got") || true)"
echo "installed: $(tr '\n' ' ' <<<"$got")"
