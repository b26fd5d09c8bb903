#!/usr/bin/env bash
# Installs what is missing, builds a Release build with the benchmarks and runs them (any
# arguments go to Google Benchmark), then measures the program beside a bare SDL2 screen saver
# on an Xvfb of its own and prints the table of figures and goals (scripts/benchtable.sh), and
# the same on a headless sway for the Wayland display (scripts/benchwayland.sh), and the Windows
# screen saver under Wine beside a StretchDIBits floor (scripts/benchwindows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" libbenchmark-dev xvfb
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DWADWALKR_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target wadwalkr_bench wadwalkr sdlbare wlbare
out=$(mktemp)
trap 'rm -f "$out"' EXIT
build/bench/bench/wadwalkr_bench "$@" | tee "$out"
echo
grep '^goal ' "$out" | bash scripts/benchtable.sh build/bench
echo
install_missing sway
bash scripts/benchwayland.sh build/bench
echo
install_missing g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
cmake -S . -B build/windows/bench -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows/bench -j"$(nproc)" --target wadwalkr stretchfloor
bash scripts/benchwindows.sh build/windows/bench
