#!/usr/bin/env bash
# Makes docs/wadwalkr-terminal.png, the README's picture of the display in a terminal: the program
# runs in a 160x60 tmux pane on a tmux server of this script's own, and the pane's cells, read
# back with their colours, are painted into a picture by tests/cellshot.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" tmux imagemagick
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target wadwalkr
c++ -std=c++20 -O2 -Wall -Wextra tests/cellshot.cpp -o build/release/cellshot
work=$(mktemp -d)
tmux=(tmux -S "$work/sock" -f /dev/null)
trap '"${tmux[@]}" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
"${tmux[@]}" new-session -d -s shot -x 160 -y 60 \
    "exec build/release/wadwalkr /usr/share/games/doom/freedoom1.wad 80 100 --seed 2026 --terminal --terminal-colors full"
# Some thirty frames in: the beasts have spread out from where they start.
sleep 2.5
"${tmux[@]}" capture-pane -t shot -e -p -N > "$work/cells"
build/release/cellshot 160 60 < "$work/cells" > "$work/shot.ppm"
mkdir -p docs
convert "$work/shot.ppm" -strip docs/wadwalkr-terminal.png
ls -l docs/wadwalkr-terminal.png
