#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them all at once for FUZZ_SECONDS seconds (60 by default), FUZZ_JOBS processes in all
# (the cores less three by default) spread over the targets, each starting from its regression
# corpus in fuzz/corpus/<target> and fresh seeds. What they find is kept in build/fuzz/corpus.
# FUZZ_MERGE=1 then merges it into fuzz/corpus: the smallest set of inputs that keeps the coverage,
# inputs that once found a fault always kept. Any input that crashes, leaks, hangs or runs out of
# memory is copied into fuzz/corpus/<target> and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" clang libclang-rt-14-dev

seconds=${FUZZ_SECONDS:-60}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores > 4 ? cores - 3 : 1))}
merge=${FUZZ_MERGE:-0}
# The whole run is the slowest by far (its reloads are the program's own file reads), so it gets
# half of the processes and the others share the rest.
targets=(program_fuzz scan_fuzz beasts_fuzz)
shares=($(((jobs + 1) / 2)) $((jobs / 2 - jobs / 4)) $((jobs / 4)))

# Small inputs keep the runs fast and the corpus light.
limits=(-max_len="${FUZZ_MAX_LEN:-4096}" -timeout=10 -rss_limit_mb=2048)

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWADWALKR_FUZZ=ON >/dev/null
cmake --build "$build" -j"$cores" --target "${targets[@]}" seeds >/dev/null
bin=$build/fuzz

# The targets' scratch files, in memory when the machine has /dev/shm.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
WADWALKR_FUZZ_DIR=$(mktemp -d "$shm/wadwalkr-fuzz.XXXXXX")
export WADWALKR_FUZZ_DIR
trap 'rm -rf "$WADWALKR_FUZZ_DIR"' EXIT

rm -rf "$build/seeds" "$build/artifacts"
"$bin/seeds" "$build/seeds"

echo "Fuzzing ${targets[*]} for $seconds s with $jobs processes"
pids=()
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    n=${shares[$i]}
    [ "$n" -ge 1 ] || n=1
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "fuzz/corpus/$t"
    "$bin/$t" -fork="$n" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t" "fuzz/corpus/$t" "$build/seeds/$t" \
        >"$build/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    failed=0
    wait "${pids[$i]}" || failed=1
    found=$(find "$build/artifacts/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
    if [ "$failed" -ne 0 ] || [ -n "$found" ]; then
        status=1
        echo "$t failed; the end of its log ($build/$t.log):"
        tail -n 40 "$build/$t.log"
        for f in $found; do
            cp "$f" "fuzz/corpus/$t/"
            echo "kept fuzz/corpus/$t/$(basename "$f")"
        done
    fi
    # The parent's last progress line: inputs run, coverage and features.
    echo "$t: $(grep -E '^#[0-9]+' "$build/$t.log" | tail -n 1)"
done

if [ "$merge" = 1 ]; then
    pids=()
    for t in "${targets[@]}"; do
        fresh=$build/merged/$t
        rm -rf "$fresh"
        mkdir -p "$fresh"
        (
            "$bin/$t" -merge=1 "${limits[@]}" "$fresh" "fuzz/corpus/$t" "$build/corpus/$t" >"$build/$t.merge.log" 2>&1
            find "fuzz/corpus/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) \
                -exec cp {} "$fresh/" \;
        ) &
        pids+=($!)
    done
    for i in "${!targets[@]}"; do
        t=${targets[$i]}
        # A merge that failed leaves the corpus as it was.
        if ! wait "${pids[$i]}" || [ -z "$(ls -A "$build/merged/$t")" ]; then
            echo "merging $t failed; fuzz/corpus/$t is unchanged (see $build/$t.merge.log)"
            status=1
            continue
        fi
        rm -rf "fuzz/corpus/$t"
        mv "$build/merged/$t" "fuzz/corpus/$t"
        echo "fuzz/corpus/$t: $(find "fuzz/corpus/$t" -type f | wc -l) inputs," \
            "$(find "fuzz/corpus/$t" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}') bytes"
    done
fi
exit "$status"
