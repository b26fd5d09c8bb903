#!/usr/bin/env bash
# Installs what is missing, builds a Release build and runs wadwalkr on Freedoom.
# Further arguments go to the program (for example: nobeasts, --window).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"
exec build/release/wadwalkr /usr/share/games/doom/freedoom1.wad 80 100 "$@"
