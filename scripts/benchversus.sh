#!/usr/bin/env bash
# Measures two builds of the program side by side on X, to see what a change saves: each on a
# fresh 1920x1080 Xvfb of its own, full screen at delay 80, the CPU of the program plus the X
# server over BENCH_SECONDS (default 10) after two seconds to settle, in BENCH_ROUNDS (default 5)
# interleaved rounds so that the machine's load weighs on both alike; medians, and the second's
# over the first's.
#   benchversus.sh FIRST-BUILD-FOLDER SECOND-BUILD-FOLDER [options for both, e.g. --scaling nearest]
set -euo pipefail
first=$1 second=$2
shift 2
wad=/usr/share/games/doom/freedoom1.wad
seconds=${BENCH_SECONDS:-10}
rounds=${BENCH_ROUNDS:-5}
[ -r "$wad" ] || { echo "benchversus.sh needs $wad (Debian's freedoom)" >&2; exit 1; }
unset WAYLAND_DISPLAY
tmp=$(mktemp -d)
source "$(dirname "$0")/benchx.sh"
trap 'stopx; rm -rf "$tmp"' EXIT

# The nanoseconds a process has run, all its threads (the scheduler's own count, finer than the
# clock ticks).
runtime() { cat "/proc/$1/task/"*/schedstat | awk '{ n += $1 } END { printf "%.0f\n", n }'; }

# Prints the microseconds the program in build folder $1 and the server run together.
measure() {
    startx
    sleep 0.5
    "$1/wadwalkr" "$wad" 80 100 "${@:2}" >/dev/null &
    local pid=$!
    sleep 2
    local before=$(( $(runtime "$pid") + $(runtime "$xpid") ))
    sleep "$seconds"
    local after=$(( $(runtime "$pid") + $(runtime "$xpid") ))
    kill -TERM "$pid"
    wait "$pid" || true
    stopx
    echo $(( (after - before) / 1000 ))
}

for round in $(seq "$rounds"); do
    # Each goes first in every other round.
    if [ $((round % 2)) -eq 1 ]; then order=(1 2); else order=(2 1); fi
    for which in "${order[@]}"; do
        if [ "$which" = 1 ]; then build=$first; else build=$second; fi
        echo "$which $(measure "$build" "$@")" >>"$tmp/samples"
    done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
one=$(awk '$1 == 1 { print $2 }' "$tmp/samples" | median)
two=$(awk '$1 == 2 { print $2 }' "$tmp/samples" | median)
echo "CPU of the program plus Xvfb, 1920x1080 full screen, delay 80, medians of $rounds rounds of $seconds s" \
    "(load average $(cut -d' ' -f1-3 /proc/loadavg)):"
awk -v a="$one" -v b="$two" -v s="$seconds" -v f="$first" -v t="$second" 'BEGIN {
    r = a > 0 ? b / a : 0
    printf "  %s: %.2f%%\n  %s: %.2f%%\n  ratio %.3fx\n", f, a / s / 1e4, t, b / s / 1e4, r
}'
echo "  every sample (build, microseconds):" $(tr '\n' ' ' <"$tmp/samples")
