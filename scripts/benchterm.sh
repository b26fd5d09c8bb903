#!/usr/bin/env bash
# Measures the terminal display beside chafa's own player on the same frames: each runs alone in a
# 160x60 tmux pane on a tmux server of this script's own, at delay 80 (the player shows a GIF the
# program recorded of the same seed), in three interleaved rounds; the CPU of a core (user plus
# system time) and the bytes a second it writes over BENCHTERM_SECONDS (default 10) after a
# warm-up, medians of the three. Then the bytes of a typical frame against the fewest that would
# do, from the benchmark (bench/cellfloor.h).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" "${benchterm_packages[@]}"
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DWADWALKR_BENCH=ON >/dev/null
cmake --build build/bench -j6 --target wadwalkr wadwalkr_bench >/dev/null
wad=/usr/share/games/doom/freedoom1.wad
[ -r "$wad" ] || { echo "benchterm.sh needs $wad (Debian's freedoom)" >&2; exit 1; }
seconds=${BENCHTERM_SECONDS:-10}
rounds=3
work=$(mktemp -d)
tmux=(tmux -S "$work/sock" -f /dev/null)
trap '"${tmux[@]}" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
program=(build/bench/wadwalkr "$wad" 80 100 --seed 2026)
# Ten changes of graphics, looped by the player.
"${program[@]}" --record "$work/frames.gif" --frames 1000 >/dev/null

# name | colours | command
runs=(
    "wadwalkr --terminal|24-bit|exec ${program[*]} --terminal --terminal-colors full"
    "wadwalkr --terminal|256|exec ${program[*]} --terminal --terminal-colors 256"
    "wadwalkr --terminal|16|exec ${program[*]} --terminal --terminal-colors 16"
    "chafa, its defaults|24-bit|exec chafa -c full $work/frames.gif"
    "chafa, its defaults|256|exec chafa -c 240 $work/frames.gif"
    "chafa, our symbols, one thread|24-bit|exec chafa -c full --symbols block+space-wide --threads 1 $work/frames.gif"
    "chafa, our symbols, one thread|256|exec chafa -c 240 --symbols block+space-wide --threads 1 $work/frames.gif"
)
ticks=$(getconf CLK_TCK)
cputicks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
written() { awk '/^wchar:/ { print $2 }' "/proc/$1/io"; }

for round in $(seq "$rounds"); do
    for i in "${!runs[@]}"; do
        IFS='|' read -r name colours command <<<"${runs[$i]}"
        "${tmux[@]}" new-session -d -s "r$i" -x 160 -y 60 "$command"
        pid=$("${tmux[@]}" display-message -p -t "r$i" '#{pane_pid}')
        sleep 2
        t0=$(cputicks "$pid") w0=$(written "$pid")
        sleep "$seconds"
        t1=$(cputicks "$pid") w1=$(written "$pid")
        "${tmux[@]}" kill-session -t "r$i"
        echo "$i $((t1 - t0)) $((w1 - w0))" >>"$work/samples"
    done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "Terminal 160x60 in tmux, delay 80, medians of $rounds rounds of ${seconds} s:"
echo
echo "| program | colours | CPU of a core | bytes/s | goal |"
echo "|---|---|---|---|---|"
for i in "${!runs[@]}"; do
    IFS='|' read -r name colours command <<<"${runs[$i]}"
    cpu=$(awk -v i="$i" '$1 == i { print $2 }' "$work/samples" | median)
    bytes=$(awk -v i="$i" '$1 == i { print $3 }' "$work/samples" | median)
    goal=
    if [ "${name%% *}" = wadwalkr ] && [ "$colours" != 16 ]; then goal="at most 2%"; fi
    awk -v n="$name" -v c="$colours" -v t="$cpu" -v b="$bytes" -v hz="$ticks" -v s="$seconds" -v g="$goal" \
        'BEGIN { printf "| %s | %s | %.2f%% | %.0f k | %s |\n", n, c, 100 * t / hz / s, b / s / 1000, g }'
done
echo
build/bench/bench/wadwalkr_bench --benchmark_filter=terminalframe 2>/dev/null | grep '^Terminal 160x60'
