#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for FUZZ_SECONDS seconds (60 by default) on a corpus grown from small seed WADs.
# Exits non-zero when any target finds a crash; the input that caused it lands in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing cmake make clang libclang-rt-14-dev

seconds=${FUZZ_SECONDS:-60}
build=build/fuzz
CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

# Fresh seeds every run; the grown corpus is kept between runs.
rm -rf "$build/seedcorpus"
mkdir -p "$build/seedcorpus/scan_fuzz" "$build/seedcorpus/beasts_fuzz" "$build/artifacts"
"$build/seeds" "$build/seedcorpus/scan_fuzz" "$build/seedcorpus/beasts_fuzz"

status=0
for target in scan_fuzz beasts_fuzz; do
    mkdir -p "$build/corpus/$target"
    echo "Fuzzing $target for $seconds s"
    if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" "$build/seedcorpus/$target" \
        >"$build/$target.log" 2>&1; then
        echo "$target failed; the end of its log ($build/$target.log):"
        tail -n 40 "$build/$target.log"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/$target.log" | tail -n 2 || true
    fi
done
exit "$status"
