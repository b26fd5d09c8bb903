#!/usr/bin/env bash
# Measures wadwalkr beside a bare SDL2 screen saver (bench/sdlbare.cpp), each on a fresh Xvfb of
# its own (1920x1080, and 3840x2160 and 7680x4320 for how the figures grow with the screen), and
# prints one table with the goal beside each figure. The benchmark's "goal"
# lines (name, floor, ratio, goal) come on standard input.
#   benchtable.sh BUILD-FOLDER < goal-lines
# BENCH_SECONDS (default 10) is how long the CPU is measured.
set -euo pipefail
build=$1
wad=/usr/share/games/doom/freedoom1.wad
seconds=${BENCH_SECONDS:-10}
program=("$build/wadwalkr" "$wad")
bare=("$build/bench/sdlbare" "$wad")
[ -r "$wad" ] || { echo "benchtable.sh needs $wad (Debian's freedoom)" >&2; exit 1; }
tmp=$(mktemp -d)
source "$(dirname "$0")/benchx.sh"
trap 'stopx; rm -rf "$tmp"' EXIT

# A fresh server for each measurement, so that its CPU time is all for the one program; $size
# is its screen.
size=1920x1080

# User plus system time of a process in clock ticks (fields 14 and 15 of its stat; the name
# before them is in parentheses and may hold spaces).
ticks() {
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# Sets cpu (percent of a core) to what the program and the server spend together over $seconds
# at delay 80, after two seconds to settle, peak (KiB) to the program's peak resident size and
# xgrowth (KiB) to how much more the server holds than it did idle.
cpuandmemory() {
    startx
    sleep 0.5
    local idle=$(awk '/^VmRSS:/ { print $2 }' "/proc/$xpid/status")
    "$@" 80 100 >/dev/null &
    local pid=$!
    sleep 2
    local before=$(( $(ticks "$pid") + $(ticks "$xpid") ))
    sleep "$seconds"
    local after=$(( $(ticks "$pid") + $(ticks "$xpid") ))
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    xgrowth=$(( $(awk '/^VmRSS:/ { print $2 }' "/proc/$xpid/status") - idle ))
    kill -TERM "$pid"
    wait "$pid" || true
    stopx
    cpu=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        'BEGIN { printf "%.2f", 100 * t / hz / s }')
}

# Sets ms to the milliseconds of one run of $1 frames at delay 0, the best of two.
runms() {
    local frames=$1 best= start end
    shift
    for _ in 1 2; do
        start=$(date +%s%N)
        "$@" 0 100 --frames "$frames" >/dev/null
        end=$(date +%s%N)
        ms=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    ms=$best
}

# Sets frame to the milliseconds of one frame at delay 0: the runs of 801 and of 1 frame apart,
# over 800.
frametime() {
    startx
    local one
    runms 1 "$@"
    one=$ms
    runms 801 "$@"
    stopx
    frame=$(awk -v a="$one" -v b="$ms" 'BEGIN { printf "%.3f", (b - a) / 800 }')
}

size=3840x2160
cpuandmemory "${bare[@]}"
barecpu4k=$cpu
cpuandmemory "${program[@]}"
cpu4k=$cpu peak4k=$peak xgrowth4k=$xgrowth
size=7680x4320
cpuandmemory "${program[@]}"
peak8k=$peak xgrowth8k=$xgrowth
size=1920x1080
cpuandmemory "${bare[@]}"
barecpu=$cpu barepeak=$peak
cpuandmemory "${program[@]}"
frametime "${bare[@]}"
bareframe=$frame
frametime "${program[@]}"
declare -A ratio=()
while read -r _ name _ value _; do
    ratio[$name]=$value
done

# Lines of: figure|wadwalkr|bare SDL2|ratio|goal|met
awk -F'|' -v cpu="$cpu" -v barecpu="$barecpu" -v peak="$peak" -v barepeak="$barepeak" \
    -v cpu4k="$cpu4k" -v barecpu4k="$barecpu4k" -v peak4k="$peak4k" -v peak8k="$peak8k" \
    -v xgrowth="$xgrowth" -v xgrowth4k="$xgrowth4k" -v xgrowth8k="$xgrowth8k" \
    -v frame="$frame" -v bareframe="$bareframe" -v seconds="$seconds" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
    -v scale="${ratio[scalewholeframe]:-}" -v changes="${ratio[findchanges]:-}" \
    -v sharp="${ratio[scalechanges/sharp]:-}" -v area="${ratio[changedarea]:-}" \
    -v growth="${ratio[indexgrowth]:-}" '
function met(ok) { return ok ? "yes" : "NO" }
function row(figure, ours, theirs, r, goal, ok) {
    printf "| %s | %s | %s | %s | %s | %s |\n", figure, ours, theirs, r, goal, met(ok)
}
BEGIN {
    printf "(load average %s)\n\n", load
    print "| figure | wadwalkr | bare SDL2 | ratio | goal | met |"
    print "|---|---|---|---|---|---|"
    r = barecpu > 0 ? cpu / barecpu : 0
    row("CPU of the program plus the X server over " seconds " s at delay 80, full screen, 1920x1080",
        sprintf("%.1f%%", cpu), sprintf("%.1f%%", barecpu), sprintf("%.3fx", r), "at most 0.11x",
        barecpu > 0 && r <= 0.11)
    r = barecpu4k > 0 ? cpu4k / barecpu4k : 0
    row("the same at 3840x2160", sprintf("%.1f%%", cpu4k), sprintf("%.1f%%", barecpu4k), sprintf("%.3fx", r),
        "at most 0.11x", barecpu4k > 0 && r <= 0.11)
    row("peak resident size while displaying, 1920x1080", sprintf("%.1f MiB", peak / 1024),
        sprintf("%.1f MiB", barepeak / 1024), "", "at most 24 MiB", peak / 1024 <= 24)
    row("the same at 3840x2160", sprintf("%.1f MiB", peak4k / 1024), "", "", "at most 24 MiB", peak4k / 1024 <= 24)
    row("the same at 7680x4320", sprintf("%.1f MiB", peak8k / 1024), "", "", "at most 24 MiB", peak8k / 1024 <= 24)
    row("growth of the X server over its idle size, at 1920x1080 / 3840x2160 / 7680x4320",
        sprintf("%.1f / %.1f / %.1f MiB", xgrowth / 1024, xgrowth4k / 1024, xgrowth8k / 1024), "", "",
        "at most 4 MiB each", xgrowth / 1024 <= 4 && xgrowth4k / 1024 <= 4 && xgrowth8k / 1024 <= 4)
    r = bareframe > 0 ? frame / bareframe : 0
    row("one frame at delay 0, full screen (runs of 801 and 1 frames)", sprintf("%.3f ms", frame),
        sprintf("%.3f ms", bareframe), sprintf("%.2fx", r), "at most 0.5x", bareframe > 0 && r <= 0.5)
    row("converting and scaling a whole frame into a 1440x1080 32-bit surface, against one memcpy of its 6.2 MB",
        "", "", scale == "" ? "not run" : scale "x", "at most 1.5x", scale != "" && scale <= 1.5)
    row("finding the changed part of a typical frame (ten Freedoom beasts walking), against one memcmp of two frames",
        "", "", changes == "" ? "not run" : changes "x", "at most 3x", changes != "" && changes <= 3)
    row("the area of the changed rectangles of the walking frames, against the pixels that truly changed",
        "", "", area == "" ? "not run" : area "x", "at most 1.2x", area != "" && area <= 1.2)
    row("sharp scaling of the changed part of a typical frame into a 1920x1080 surface, a changed pixel, against nearest scaling",
        "", "", sharp == "" ? "not run" : sharp "x", "at most 1.5x", sharp != "" && sharp <= 1.5)
    row("indexing an add-on of 160,000 records against reading its directory, over the same for 10,000 (linear growth is 1x)",
        "", "", growth == "" ? "not run" : growth "x", "at most 2x", growth != "" && growth <= 2)
}'
