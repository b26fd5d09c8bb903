#!/usr/bin/env bash
# Installs what is missing, builds the tests under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them all; then runs the one test AddressSanitizer cannot (a program in a small address
# space) against a plain build of its own. Runs as root or as any user once the packages are in.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_missing "${build_packages[@]}" "${test_packages[@]}"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWADWALKR_TESTS=ON -DWADWALKR_SANITIZE=ON >/dev/null
cmake --build build/test -j"$(nproc)"
(cd build/test && ctest --output-on-failure -j"$(nproc)" "$@")
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWADWALKR_TESTS=ON >/dev/null
cmake --build build/plain -j"$(nproc)" --target e2e_xscreens_test
cd build/plain
ctest --output-on-failure -R '^Shortage\.RunningOutOfMemoryNeverBlamesTheDisplay$'
