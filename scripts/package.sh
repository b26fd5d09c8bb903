#!/usr/bin/env bash
# Installs what is missing, builds a Release build and makes the Debian package from it in
# build/package/. Install it with: sudo apt install ./build/package/wadwalkr_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" "${package_packages[@]}"
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/package -j"$(nproc)"
(cd build/package && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }; })
ls build/package/wadwalkr_*.deb
