#!/usr/bin/env bash
# Measures the Windows screen saver under Wine beside the plainest one (bench/windows/
# stretchfloor.cpp: the whole frame through StretchDIBits at every frame), each on a fresh Xvfb
# of 1920x1080 of its own, in a Wine prefix of the benchmark's own, and prints one table with the
# goal beside each figure.
#   benchwindows.sh WINDOWS-BUILD-FOLDER
# BENCH_SECONDS (default 10) is how long the CPU is measured.
set -euo pipefail
build=$(realpath "$1")
seconds=${BENCH_SECONDS:-10}
wads=/usr/share/games/doom
[ -r "$wads/freedoom1.wad" ] || { echo "benchwindows.sh needs Debian's freedoom" >&2; exit 1; }
tmp=$(mktemp -d)
prefix=$tmp/prefix
xvfbpid=
wineenv=(env -i PATH=/usr/bin:/bin HOME="$tmp" WINEPREFIX="$prefix" WINEDEBUG=-all
         WINEDLLOVERRIDES="mscoree,mshtml=")
cleanup() {
    "${wineenv[@]}" wineserver -k 2>/dev/null || true
    [ -n "$xvfbpid" ] && kill "$xvfbpid" 2>/dev/null && wait "$xvfbpid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
"${wineenv[@]}" wineboot -i >/dev/null 2>&1
"${wineenv[@]}" wineserver -w

ticks() {
    local total=0 p
    for p in "$@"; do
        local t
        t=$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null | awk '{ print $12 + $13 }')
        total=$((total + ${t:-0}))
    done
    echo "$total"
}

# Every process of the measurement: those of this prefix (the program under Wine, wineserver,
# Wine's own services and desktop) and the X server, which does the drawing the program asks for.
pids() {
    local p
    for p in /proc/[0-9]*; do
        tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$prefix" && echo "${p#/proc/}"
    done
    echo "$xvfbpid"
}

# Sets cpu (percent of a core) to what the processes above spend together over $seconds at
# delay 80, after three seconds to settle.
cpuof() {
    rm -f "$tmp/display"
    Xvfb -screen 0 1920x1080x24 -nolisten tcp -noreset -displayfd 3 3>"$tmp/display" 2>/dev/null &
    xvfbpid=$!
    for _ in $(seq 100); do
        [ -s "$tmp/display" ] && break
        sleep 0.1
    done
    local display
    display=$(head -n1 "$tmp/display")
    "${wineenv[@]}" DISPLAY=":$display" DOOMWADDIR='Z:\usr\share\games\doom' wine "$@" >/dev/null 2>&1 &
    local wine=$!
    sleep 3
    local measured
    measured=$(pids)
    local before after
    before=$(ticks $measured)
    sleep "$seconds"
    after=$(ticks $measured)
    kill "$wine" 2>/dev/null || true
    "${wineenv[@]}" wineserver -k 2>/dev/null || true
    wait "$wine" 2>/dev/null || true
    kill "$xvfbpid"
    wait "$xvfbpid" 2>/dev/null || true
    xvfbpid=
    cpu=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        'BEGIN { printf "%.2f", 100 * t / hz / s }')
}

cpuof "$build/bench/windows/stretchfloor.exe" 80
floorcpu=$cpu
cpuof "$build/src/saver/wadwalkr.scr" /s
size=$(stat -c %s "$build/src/saver/wadwalkr.scr")

awk -v cpu="$cpu" -v floorcpu="$floorcpu" -v size="$size" -v seconds="$seconds" '
function met(ok) { return ok ? "yes" : "NO" }
function row(figure, ours, theirs, r, goal, ok) {
    printf "| %s | %s | %s | %s | %s | %s |\n", figure, ours, theirs, r, goal, met(ok)
}
BEGIN {
    print "| figure (Windows: Wine 8 on Xvfb, 1920x1080) | wadwalkr.scr | StretchDIBits floor | ratio | goal | met |"
    print "|---|---|---|---|---|---|"
    r = floorcpu > 0 ? cpu / floorcpu : 0
    row("CPU of the program, Wine and Xvfb over " seconds " s at delay 80, /s", sprintf("%.1f%%", cpu),
        sprintf("%.1f%%", floorcpu), sprintf("%.3fx", r), "at most 0.3x", floorcpu > 0 && r <= 0.3)
    row("wadwalkr.scr, static, stripped", sprintf("%.0f KiB", size / 1024), "", "", "at most 2 MiB",
        size <= 2 * 1024 * 1024)
}'
