#!/usr/bin/env bash
# Builds the converter and runs the whole test suite.
#   ./test.sh                 the suite, as CI runs it
#   ./test.sh --exhaustive    also the long exhaustive checks (hours of CPU)
set -euo pipefail
cd "$(dirname "$0")"
. scripts/need-packages.sh
need_packages "${BUILD_PACKAGES[@]}" pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libsndfile1-dev sox

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"

label_args=(-LE exhaustive)
if [ "${1:-}" = "--exhaustive" ]; then
  label_args=()
fi
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" "${label_args[@]}"
