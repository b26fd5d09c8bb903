#!/usr/bin/env bash
# Measures wadwalkr's own Wayland display beside a bare SDL2 screen saver (bench/sdlbare.cpp, on
# SDL's Wayland driver and its GL renderer) and beside the plainest wl_shm client (bench/wlbare.cpp,
# the floor: on every output two buffers of the output's pixels, the whole picture drawn each
# frame), each on a fresh headless sway of its own with one 1920x1080 output that really
# composites, and prints one table with the goal beside each figure. Then the program against the
# floor on an output of scale 2 and on two outputs side by side, where both draw the same pixels:
# the output's own 1920x1080 at scale 2, and every output. Then both at delay 0, where each draws
# a frame only when the compositor has shown the one before, on one output and on two.
# sway refuses to run as root, so sway and both programs run as nobody.
#   benchwayland.sh BUILD-FOLDER
# BENCH_SECONDS (default 10) is how long the CPU is measured.
set -euo pipefail
build=$1
wad=/usr/share/games/doom/freedoom1.wad
seconds=${BENCH_SECONDS:-10}
[ -r "$wad" ] || { echo "benchwayland.sh needs $wad (Debian's freedoom)" >&2; exit 1; }
command -v sway >/dev/null || { echo "benchwayland.sh needs sway" >&2; exit 1; }
tmp=$(mktemp -d)
chmod 711 "$tmp"
# The programs where nobody can run them, whatever the build tree's modes.
install -m 755 "$build/wadwalkr" "$build/bench/sdlbare" "$build/bench/wlbare" "$tmp/"
swaypid=
runtime=

stopsway() {
    if [ -n "$swaypid" ]; then
        kill "$swaypid" 2>/dev/null || true
        wait "$swaypid" 2>/dev/null || true
        swaypid=
    fi
}
trap 'stopsway; rm -rf "$tmp"' EXIT

# The command prefix that runs a command as nobody with the runtime folder of the sway.
nobody=()

# A fresh compositor for each measurement, so that its CPU time is all for the one program: $outputs
# outputs of 1920x1080 at scale $scale, side by side.
outputs=1 scale=1
startsway() {
    runtime=$(mktemp -d "$tmp/run.XXXXXX")
    chown 65534:65534 "$runtime"
    chmod 700 "$runtime"
    nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$runtime" XDG_RUNTIME_DIR="$runtime")
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=$outputs \
        "${nobody[@]}" sway -Dnoscanout -c /dev/null >"$tmp/sway.log" 2>&1 &
    swaypid=$!
    for _ in $(seq 100); do
        socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n1)
        ipc=$(find "$runtime" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)
        [ -n "$socket" ] && [ -n "$ipc" ] && break
        sleep 0.1
    done
    [ -n "$socket" ] || { echo "sway did not start" >&2; cat "$tmp/sway.log" >&2; exit 1; }
    for i in $(seq "$outputs"); do
        for _ in $(seq 100); do
            "${nobody[@]}" SWAYSOCK="$ipc" swaymsg output "HEADLESS-$i" resolution 1920x1080 \
                position $(( (i - 1) * 1920 / scale )) 0 scale "$scale" >/dev/null 2>&1 && break
            sleep 0.1
        done
    done
}

ticks() {
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# Sets cpu (percent of a core) to what the program and sway spend together over $seconds at
# delay $delay, after two seconds to settle, and peak (KiB) to the program's peak resident size.
delay=80
cpuandmemory() {
    startsway
    "${nobody[@]}" WAYLAND_DISPLAY="$socket" "$@" "$wad" "$delay" 100 >/dev/null 2>&1 &
    local pid=$!
    sleep 2
    local before=$(( $(ticks "$pid") + $(ticks "$swaypid") ))
    sleep "$seconds"
    local after=$(( $(ticks "$pid") + $(ticks "$swaypid") ))
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    kill -TERM "$pid"
    wait "$pid" || true
    stopsway
    cpu=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
        'BEGIN { printf "%.2f", 100 * t / hz / s }')
}

cpuandmemory env SDL_VIDEODRIVER=wayland "$tmp/sdlbare"
barecpu=$cpu barepeak=$peak
cpuandmemory "$tmp/wlbare"
shmcpu=$cpu
cpuandmemory "$tmp/wadwalkr"
ourcpu=$cpu ourpeak=$peak
outputs=1 scale=2
cpuandmemory "$tmp/wlbare"
shmcpu2x=$cpu
cpuandmemory "$tmp/wadwalkr"
cpu2x=$cpu
outputs=2 scale=1
cpuandmemory "$tmp/wlbare"
shmcputwo=$cpu
cpuandmemory "$tmp/wadwalkr"
cputwo=$cpu
delay=0 outputs=1
cpuandmemory "$tmp/wlbare"
shmcpu0=$cpu
cpuandmemory "$tmp/wadwalkr"
cpu0=$cpu
outputs=2
cpuandmemory "$tmp/wlbare"
shmcpu0two=$cpu
cpuandmemory "$tmp/wadwalkr"
cpu0two=$cpu
cpu=$ourcpu peak=$ourpeak

echo "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v cpu="$cpu" -v barecpu="$barecpu" -v peak="$peak" -v barepeak="$barepeak" -v seconds="$seconds" \
    -v shmcpu="$shmcpu" -v cpu2x="$cpu2x" -v shmcpu2x="$shmcpu2x" -v cputwo="$cputwo" -v shmcputwo="$shmcputwo" \
    -v cpu0="$cpu0" -v shmcpu0="$shmcpu0" -v cpu0two="$cpu0two" -v shmcpu0two="$shmcpu0two" '
function met(ok) { return ok ? "yes" : "NO" }
function row(figure, ours, theirs, r, goal, ok) {
    printf "| %s | %s | %s | %s | %s | %s |\n", figure, ours, theirs, r, goal, met(ok)
}
BEGIN {
    print "| figure (Wayland: headless sway, pixman, 1920x1080) | wadwalkr | bare SDL2 | ratio | goal | met |"
    print "|---|---|---|---|---|---|"
    r = barecpu > 0 ? cpu / barecpu : 0
    row("CPU of the program plus sway over " seconds " s at delay 80, full screen",
        sprintf("%.1f%%", cpu), sprintf("%.1f%%", barecpu), sprintf("%.3fx", r), "at most 0.2x",
        barecpu > 0 && r <= 0.2)
    row("peak resident size while displaying", sprintf("%.1f MiB", peak / 1024),
        sprintf("%.1f MiB", barepeak / 1024), "", "at most 40 MiB", peak / 1024 <= 40)
    print ""
    print "| figure (Wayland: headless sway, pixman, 1920x1080) | wadwalkr | bare wl_shm client | ratio | goal | met |"
    print "|---|---|---|---|---|---|"
    r = shmcpu > 0 ? cpu / shmcpu : 0
    row("CPU of the program plus sway over " seconds " s at delay 80, full screen",
        sprintf("%.1f%%", cpu), sprintf("%.1f%%", shmcpu), sprintf("%.3fx", r), "at most 1.2x",
        shmcpu > 0 && r <= 1.2)
    r = shmcpu2x > 0 ? cpu2x / shmcpu2x : 0
    row("the same on an output of scale 2 (1920x1080 pixels, both drawing all of them)",
        sprintf("%.1f%%", cpu2x), sprintf("%.1f%%", shmcpu2x), sprintf("%.3fx", r), "at most 1.2x",
        shmcpu2x > 0 && r <= 1.2)
    r = shmcputwo > 0 ? cputwo / shmcputwo : 0
    row("the same on two 1920x1080 outputs side by side, both covering both",
        sprintf("%.1f%%", cputwo), sprintf("%.1f%%", shmcputwo), sprintf("%.3fx", r), "at most 1.2x",
        shmcputwo > 0 && r <= 1.2)
    r = shmcpu0 > 0 ? cpu0 / shmcpu0 : 0
    row("CPU at delay 0, both drawing a frame each time the compositor has shown one, one 1920x1080 output",
        sprintf("%.1f%%", cpu0), sprintf("%.1f%%", shmcpu0), sprintf("%.3fx", r), "at most 1.3x",
        shmcpu0 > 0 && r <= 1.3)
    r = shmcpu0two > 0 ? cpu0two / shmcpu0two : 0
    row("the same on two 1920x1080 outputs side by side",
        sprintf("%.1f%%", cpu0two), sprintf("%.1f%%", shmcpu0two), sprintf("%.3fx", r), "at most 1.3x",
        shmcpu0two > 0 && r <= 1.3)
}'
