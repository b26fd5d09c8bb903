# Fresh Xvfb servers for the benchmarks, sourced by scripts/benchtable.sh and
# scripts/benchversus.sh: startx starts one of $size (1920x1080 unless set) in the folder $tmp
# and sets DISPLAY and xpid; stopx ends it. The sourcing script makes $tmp and calls stopx on exit.
xpid=

stopx() {
    if [ -n "$xpid" ]; then
        kill "$xpid" 2>/dev/null || true
        wait "$xpid" 2>/dev/null || true
        xpid=
    fi
}

startx() {
    : >"$tmp/display"
    Xvfb -displayfd 1 -screen 0 "${size:-1920x1080}x24" -nolisten tcp -noreset >"$tmp/display" 2>/dev/null &
    xpid=$!
    for _ in $(seq 100); do
        [ -s "$tmp/display" ] && break
        sleep 0.1
    done
    [ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$tmp/display")"
}
