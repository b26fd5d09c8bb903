#!/usr/bin/env bash
# Installs what is missing, builds a Release build and makes the Debian package from it in
# build/package/, or in the folder given. Install it with: sudo apt install ./build/package/wadwalkr_*.deb
# CMAKE_BUILD_PARALLEL_LEVEL, when set, says how many compilers run at once.
set -euo pipefail
build=$(realpath -m "${1:-$(dirname "$0")/../build/package}")
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" "${package_packages[@]}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
(cd "$build" && { cpack -G DEB >cpack.log 2>&1 || { cat cpack.log; exit 1; }; })
ls "$build"/wadwalkr_*.deb
