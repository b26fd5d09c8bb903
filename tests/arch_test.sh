#!/usr/bin/env bash
# Builds Arch Linux's package from packaging/arch/PKGBUILD with makepkg as a plain user (as
# nobody when run as root: makepkg refuses root), installs it with pacman into a root of the
# test's own (pacman in a user namespace of its own, where it is root and the machine is not
# touched), and checks what pacman says it installed: Arch's folders, the links resolving to the
# program, the entry MATE's screen saver runs naming Arch's hack folder, the program running.
# Exits 77 (skipped) where makepkg, pacman or a user namespace is missing.
# Usage: arch_test.sh SOURCE_DIR VERSION
set -euo pipefail
source=$1 version=$2
fail() { echo "FAIL: $*"; exit 1; }
for tool in makepkg pacman bsdtar fakeroot unshare setpriv; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
unshare --user --map-root-user true 2>/dev/null || { echo "SKIP: no user namespaces here"; exit 77; }
work=$(mktemp -d /tmp/wadwalkr-arch-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$source/packaging/arch/PKGBUILD" "$work/"
# The package's version is the project's.
(source "$work/PKGBUILD" 2>/dev/null; [ "$pkgver" = "$version" ]) || fail "the PKGBUILD's pkgver is not $version"

as=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$work"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# Everything makepkg writes goes into the test's folder, nothing into the source tree.
(cd "$work" && "${as[@]}" env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 WADWALKR_TREE="$source" \
    BUILDDIR="$work/build" PKGDEST="$work" SRCDEST="$work" LOGDEST="$work" \
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}" makepkg --nodeps --noconfirm) \
    >"$work/makepkg.log" 2>&1 || { cat "$work/makepkg.log"; fail "makepkg"; }
pkgs=("$work"/wadwalkr-"$version"-1-*.pkg.tar*)
[ -f "${pkgs[0]}" ] || { ls "$work"; fail "no wadwalkr-$version-1 package"; }

root=$work/root
printf '[options]\nArchitecture = auto\nSigLevel = Never\nLocalFileSigLevel = Never\n' >"$work/pacman.conf"
"${as[@]}" mkdir -p "$root/var/lib/pacman"
pacman() {
    "${as[@]}" unshare --user --map-root-user pacman --config "$work/pacman.conf" --root "$root" \
        --dbpath "$root/var/lib/pacman" --cachedir "$work/cache" --logfile "$work/pacman.log" \
        --gpgdir "$work/gpg" --hookdir "$work/hooks" "$@"
}
# The libraries it depends on are Arch's packages, which this root does not have.
pacman --noconfirm --nodeps --nodeps -U "${pkgs[0]}" >"$work/pacman.out" 2>&1 ||
    { cat "$work/pacman.out"; fail "pacman -U"; }

want='usr/bin/wadwalkr
usr/lib/xscreensaver/wadwalkr
usr/lib/xsecurelock/saver_wadwalkr
usr/share/applications/screensavers/wadwalkr.desktop
usr/share/applications/wadwalkr.desktop
usr/share/doc/wadwalkr/changelog.gz
usr/share/doc/wadwalkr/copyright
usr/share/icons/hicolor/scalable/apps/wadwalkr.svg
usr/share/licenses/wadwalkr/LICENSE
usr/share/man/man6/wadwalkr.6.gz
usr/share/metainfo/org.wadwalkr.wadwalkr.metainfo.xml
usr/share/xscreensaver/config/wadwalkr.xml'
got=$(pacman -Qlq wadwalkr | sed "s|^$root/||" | grep -v '/$' | sort)
[ "$got" = "$want" ] || fail "pacman's file list: $(diff <(echo "$want") <(echo "$got") || true)"
info=$(pacman -Qi wadwalkr)
grep -q "^Version *: $version-1$" <<<"$info" || fail "pacman's version: $info"
for link in usr/lib/xscreensaver/wadwalkr usr/lib/xsecurelock/saver_wadwalkr; do
    [ "$(readlink "$root/$link")" = ../../bin/wadwalkr ] || fail "$link points at $(readlink "$root/$link")"
done
grep -qx 'Exec=/usr/lib/xscreensaver/wadwalkr --root' "$root/usr/share/applications/screensavers/wadwalkr.desktop" ||
    fail "MATE's entry does not run Arch's link: $(grep Exec= "$root/usr/share/applications/screensavers/wadwalkr.desktop")"
[ "$("$root/usr/lib/xscreensaver/wadwalkr" --version)" = "wadwalkr $version" ] || fail "the packaged program does not run"
echo "$(basename "${pkgs[0]}"): $(wc -l <<<"$got") files installed by pacman where Arch keeps them"
