#!/usr/bin/env bash
# Installs the build into a temporary root as a package would and checks what lands where:
# the program among the games, its manual page, the hack description xscreensaver reads, and
# the copyright and changelog of its documentation folder.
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
# Nothing but these five files.
count=$(find "$root" -type f | wc -l)
[ "$count" -eq 5 ] || { find "$root" -type f; fail "$count files installed, not 5"; }
echo "installed: usr/games/wadwalkr, usr/share/man/man6/wadwalkr.6.gz, usr/share/xscreensaver/config/wadwalkr.xml, usr/share/doc/wadwalkr/{copyright,changelog.gz}"
