#!/usr/bin/env bash
# Installs what is missing, builds a Release build with the benchmarks and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" libbenchmark-dev
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DWADWALKR_BENCH=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target wadwalkr_bench
exec build/bench/bench/wadwalkr_bench "$@"
