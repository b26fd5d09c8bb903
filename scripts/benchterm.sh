#!/usr/bin/env bash
# Measures the terminal display's CPU: the program at delay 80 on freedoom1, ten beasts walking,
# in a 160x60 tmux pane on a tmux server of this script's own, its user and system time over ten
# seconds after a warm-up, for each way of colouring. The bytes a frame are in scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" tmux
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target wadwalkr >/dev/null
work=$(mktemp -d)
tmux=(tmux -S "$work/sock" -f /dev/null)
trap '"${tmux[@]}" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
seconds=${BENCHTERM_SECONDS:-10}
cputime() { awk '{print $14 + $15}' "/proc/$1/stat"; }
for colours in full 256 16; do
    "${tmux[@]}" new-session -d -s "c$colours" -x 160 -y 60 \
        "exec build/release/wadwalkr /usr/share/games/doom/freedoom1.wad 80 100 --terminal --terminal-colors $colours"
    pid=$("${tmux[@]}" display-message -p -t "c$colours" '#{pane_pid}')
    sleep 2
    before=$(cputime "$pid")
    sleep "$seconds"
    after=$(cputime "$pid")
    "${tmux[@]}" kill-session -t "c$colours"
    awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" -v c="$colours" \
        'BEGIN { printf "Terminal 160x60 in tmux, delay 80, colours %-4s: %5.1f%% of a core (goal at most 2%%)\n", c, 100 * t / hz / s }'
done
