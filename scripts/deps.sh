# Sourced by the set-up scripts: installs the Debian packages named in "$@" that are missing,
# as root or through sudo. Does nothing when all are present.
install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}"; return 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq || return 1
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_packages=(cmake g++ make pkg-config libsdl2-dev libx11-dev libxrandr-dev libxinerama-dev libxext-dev libgif-dev
                libchafa-dev freedoom)
# The Wayland display: the client library, the protocols' descriptions and their scanner, and
# xkbcommon with its layouts for the keys.
build_packages+=(libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev xkb-data)
# dpkg-dev finds the package's dependencies; groff-base checks the manual page, libxml2-utils the
# hack description.
package_packages=(dpkg-dev)
test_packages=(libgtest-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick tmux
               "${package_packages[@]}" groff-base libxml2-utils)
# lintian checks the package as Debian would.
test_packages+=(lintian)

# FreeDM, the third free IWAD: a DOOM II-class one whose five full-screen pictures the tests count.
test_packages+=(freedm)

# ss shows the tests when the program waits on an X server that stopped answering.
test_packages+=(iproute2)

# dbus-x11's dbus-launch, which a program that uses libdbus on an X display with no session bus
# would start, and the bus and its tools (dbus-daemon, dbus-send) for a session bus of the tests'.
test_packages+=(dbus-x11)

# Wayland compositors of the tests' own (a headless sway, weston) and the tools that drive them.
test_packages+=(sway swayidle grim wtype weston)

# X servers of other shapes for the tests: Xorg's dummy driver (RandR monitors), Xephyr (Xinerama
# heads), and xrandr, xset and the screen saver extension's library to change and read them.
test_packages+=(xserver-xorg-core xserver-xorg-video-dummy xserver-xephyr x11-xserver-utils libxss-dev)

# chafa's own player (the chafa command), which scripts/benchterm.sh measures the terminal display
# beside, in tmux panes.
benchterm_packages=(libbenchmark-dev tmux chafa)

# The other places a desktop shows the display: MATE's screen saver on the tests' own session bus
# (dbus-x11 is what it needs there), xsecurelock, the menu entry's and AppStream's validators,
# librsvg to draw the icon as the menus do, and Arch's makepkg and pacman for its package.
test_packages+=(mate-screensaver xsecurelock dbus-x11 desktop-file-utils appstream librsvg2-bin
                makepkg pacman-package-manager libarchive-tools fakeroot)
