#!/usr/bin/env bash
# The Windows screen saver: installs what it needs, cross-compiles wadwalkr.scr and the zip with
# MinGW-w64 under build/windows/scr, and runs its tests under Wine (a native project of their own
# under build/windows/e2e), each on an X server and a Wine prefix of its own. The zip is
# build/windows/scr/wadwalkr-VERSION-windows.zip. The Linux build is not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing cmake make g++ g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
    googletest libgtest-dev wine wine64 xvfb xserver-xephyr xdotool imagemagick unzip freedoom

version=$(sed -n 's/^project(wadwalkr VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
jobs=${WINDOWS_JOBS:-4}
cmake -S . -B build/windows/scr -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DWADWALKR_TESTS=ON >/dev/null
cmake --build build/windows/scr -j"$jobs"
cmake -S tests/windows/e2e -B build/windows/e2e -DWINDOWS_BUILD="$PWD/build/windows/scr" \
    -DWADWALKR_VERSION="$version" >/dev/null
cmake --build build/windows/e2e -j"$jobs"
cd build/windows/e2e
ctest -j"$jobs" --output-on-failure "$@"
