#!/usr/bin/env bash
# Builds the converter and runs the whole test suite:
#   1. the Release build and every test (ctest),
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. the tests of the threaded paths built with ThreadSanitizer,
#   4. each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60).
# ./test.sh --exhaustive also runs the long exhaustive checks in step 1.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/need-packages.sh
need_packages "${BUILD_PACKAGES[@]}" pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libsndfile1-dev sox ffmpeg clang libclang-rt-14-dev

jobs=$(nproc)
labels=(-LE exhaustive)
if [ "${1:-}" = "--exhaustive" ]; then
  labels=()
fi

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" "${labels[@]}"

echo "== Sanitizer build and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPECTRUM2IQ_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j"$jobs" -LE exhaustive

echo "== ThreadSanitizer build and the tests of the threaded import, transform and dump"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPECTRUM2IQ_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target spectrum2iq run_tests output_tests transform_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --no-tests=error -j"$jobs" \
  -R 'EndToEnd|ImportInChunks|OrderedChunks|DumpFile|BlockedOutput|FaultInjection|AnyNumberOfThreads'

echo "== Fuzzing, ${FUZZ_SECONDS:-60} s per target"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DSPECTRUM2IQ_FUZZ=ON -DSPECTRUM2IQ_SANITIZE=ON >/dev/null
fuzzers=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  fuzzers+=("$name")
done
cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]/%/_fuzzer}"
for name in "${fuzzers[@]}"; do
  corpus=$(mktemp -d)
  scratch=$(mktemp -d)
  cp -r "fuzz/corpus/$name/." "$corpus/"
  log="build-fuzz/${name}.log"
  # A finding stops the script with a non-zero status; the failing input is
  # kept as build-fuzz/<name>-crash-*.
  if ! (cd build-fuzz && TMPDIR="$scratch" "./fuzz/${name}_fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -max_len=8192 \
          -artifact_prefix="$PWD/${name}-" "$corpus" >"${name}.log" 2>&1); then
    tail -n 40 "$log" >&2
    echo "fuzzer $name found a failure" >&2
    exit 1
  fi
  grep -E '^Done|stat::number_of_executed_units' "$log" | tail -n 1 || true
  rm -rf "$corpus" "$scratch"
done
echo "all test stages passed"
