#!/usr/bin/env bash
# Measures the terminal display beside chafa's own player on the same frames: each runs alone in a
# tmux pane on a tmux server of this script's own, at delay 80 (the player shows a GIF the
# program recorded of the same seed), in three interleaved rounds; the CPU of a core (user plus
# system time) and the bytes a second it writes over BENCHTERM_SECONDS (default 10) after a
# warm-up, medians of the three. Both draw the same 160x60 cells: chafa finds no size in a
# detached pane (it would draw 80x25), so it is told the size and to fill it, and gets a pane one
# row taller, since its player keeps the row under the picture for its cursor. Each pane's cells
# are read back (tmux capture-pane) after each run, and a picture that covers any other cells
# fails the benchmark. Then the bytes of a typical frame against the fewest that would do, from
# the benchmark (bench/cellfloor.h).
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

cols=160 rows=60
chafa=(chafa --size "${cols}x$rows" --stretch)
# name | colours | pane rows | command
runs=(
    "wadwalkr --terminal|24-bit|$rows|exec ${program[*]} --terminal --terminal-colors full"
    "wadwalkr --terminal|256|$rows|exec ${program[*]} --terminal --terminal-colors 256"
    "wadwalkr --terminal|16|$rows|exec ${program[*]} --terminal --terminal-colors 16"
    "chafa, its defaults|24-bit|$((rows + 1))|exec ${chafa[*]} -c full $work/frames.gif"
    "chafa, its defaults|256|$((rows + 1))|exec ${chafa[*]} -c 240 $work/frames.gif"
    "chafa, our symbols, one thread|24-bit|$((rows + 1))|exec ${chafa[*]} -c full --symbols block+space-wide --threads 1 $work/frames.gif"
    "chafa, our symbols, one thread|256|$((rows + 1))|exec ${chafa[*]} -c 240 --symbols block+space-wide --threads 1 $work/frames.gif"
)
ticks=$(getconf CLK_TCK)
cputicks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
written() { awk '/^wchar:/ { print $2 }' "/proc/$1/io"; }
# The columns and rows of the smallest box around the cells a pane's picture covers (a cell with a
# background colour or a mark), from tmux capture-pane -e on standard input.
covered() {
    perl -CS -ne '
        chomp; my ($bg, $col) = (0, 0);
        while (/\G(?:\e\[([0-9;]*)m|(.))/gcs) {
            if (defined $1) {
                my @p = length $1 ? split(/;/, $1) : (0);
                for (my $i = 0; $i < @p; $i++) {
                    my $v = $p[$i];
                    if ($v == 38 || $v == 48) { $bg = 1 if $v == 48; $i += ($p[$i + 1] // 0) == 2 ? 4 : 2 }
                    elsif ($v == 0 || $v == 49) { $bg = 0 }
                    elsif (($v >= 40 && $v <= 47) || ($v >= 100 && $v <= 107)) { $bg = 1 }
                }
                next;
            }
            if ($2 ne " " || $bg) {
                $top //= $. - 1; $bottom = $. - 1;
                $left = $col if !defined $left || $col < $left;
                $right = $col if !defined $right || $col > $right;
            }
            $col++;
        }
        END { printf "%dx%d\n", defined $top ? ($right - $left + 1, $bottom - $top + 1) : (0, 0) }'
}

for round in $(seq "$rounds"); do
    for i in "${!runs[@]}"; do
        IFS='|' read -r name colours panerows command <<<"${runs[$i]}"
        "${tmux[@]}" new-session -d -s "r$i" -x "$cols" -y "$panerows" "$command"
        pid=$("${tmux[@]}" display-message -p -t "r$i" '#{pane_pid}')
        sleep 2
        t0=$(cputicks "$pid") w0=$(written "$pid")
        sleep "$seconds"
        t1=$(cputicks "$pid") w1=$(written "$pid")
        cells=$("${tmux[@]}" capture-pane -p -e -t "r$i" | covered)
        "${tmux[@]}" kill-session -t "r$i"
        if [ "$cells" != "${cols}x$rows" ]; then
            echo "benchterm.sh: $name ($colours) covered ${cells} cells, not ${cols}x$rows" >&2
            exit 1
        fi
        echo "$i $((t1 - t0)) $((w1 - w0))" >>"$work/samples"
    done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "Terminal ${cols}x$rows in tmux (every picture read back covering ${cols}x$rows cells), delay 80, medians of $rounds rounds of ${seconds} s, load average $(cut -d' ' -f1-3 /proc/loadavg):"
echo
echo "| program | colours | CPU of a core | bytes/s | goal |"
echo "|---|---|---|---|---|"
for i in "${!runs[@]}"; do
    IFS='|' read -r name colours _ _ <<<"${runs[$i]}"
    cpu=$(awk -v i="$i" '$1 == i { print $2 }' "$work/samples" | median)
    bytes=$(awk -v i="$i" '$1 == i { print $3 }' "$work/samples" | median)
    goal=
    if [ "${name%% *}" = wadwalkr ] && [ "$colours" != 16 ]; then goal="at most 2%"; fi
    awk -v n="$name" -v c="$colours" -v t="$cpu" -v b="$bytes" -v hz="$ticks" -v s="$seconds" -v g="$goal" \
        'BEGIN { printf "| %s | %s | %.2f%% | %.0f k | %s |\n", n, c, 100 * t / hz / s, b / s / 1000, g }'
done
echo
build/bench/bench/wadwalkr_bench --benchmark_filter=terminalframe 2>/dev/null | grep '^Terminal 160x60'
