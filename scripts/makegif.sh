#!/usr/bin/env bash
# Makes docs/wadwalkr.gif, the README's picture, with the program's own recorder on Freedoom:
# a fixed seed, so the picture changes only when the program does.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target wadwalkr
mkdir -p docs
# Two changes of graphics, 40 frames each, at 80 ms a frame, at 640x480: the 320x200 frame in
# square pixels, 4:3 in any browser, whatever it makes of a GIF's aspect byte.
build/release/wadwalkr /usr/share/games/doom/freedoom1.wad 80 40 --record docs/wadwalkr.gif --record-size 640x480 \
    --frames 80 --seed 2026 >/dev/null
ls -l docs/wadwalkr.gif
