#!/usr/bin/env bash
# Builds the converter and runs the whole test suite, one stage after another:
#   packages     installs the Debian packages the stages need (as root), or names them
#   release      the Release build and every test (ctest)
#   ports        the AArch64, armhf and riscv64 ports (qemu), Windows (Wine) and x86-64 without AVX2 convert a
#                table of cases to the release bytes; the ports' test programs under qemu
#   sanitizers   the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan         the tests of the threaded paths built with ThreadSanitizer
#   fuzz         every libFuzzer target at once for a bounded time (FUZZ_SECONDS, default 60)
#   plot         spectrum2iq-plot draws the example's picture
#   package      the packages of every platform (scripts/make-packages.sh, from the ports' builds), checked
#                (lintian, the license and changelog in each), the amd64 one and the .zip made twice, same bytes
#   parallel     the README's GNU parallel commands against runs of their own
#   web          the web page (emscripten) in headless Chromium and Firefox ESR converts the table to the
#                release bytes, and its names, warnings, keyboard, phone layout and accessibility
# ./test.sh --exhaustive also runs the long exhaustive checks in the release stage.
#
# Each stage writes everything to build/logs/<stage>.log and prints one line,
# "<stage>: passed in N s" or "<stage>: FAILED in N s" followed by the end of
# its log. Below a stage's line come ctest's summary line, the reason of each
# skipped test and any compiler warning. The first failed stage ends the run.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/need-packages.sh

jobs=$(nproc)
labels=(-LE 'exhaustive|plot')
if [ "${1:-}" = "--exhaustive" ]; then
  labels=(-LE plot)
fi
fuzz_seconds=${FUZZ_SECONDS:-60}
logs=build/logs
mkdir -p "$logs"

# The tests that did not run, each with the reason it printed: a GoogleTest
# skip message, or a line "skipped: ..." from a test script.
print_skips() {
  local log=$1 build=$2
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  [ -n "$skipped" ] || return 0
  local reasons
  reasons=$(awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9); reason = ""; grab = 0; next }
    grab && /^\[  SKIPPED \]/ { grab = 0; print name "\t" reason; next }
    grab { reason = reason (reason == "" ? "" : " ") $0; next }
    /: Skipped$/ { grab = 1; next }
    /^skipped: / { print name "\t" substr($0, 10) }
  ' "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true)
  local name reason
  while IFS= read -r name; do
    reason=$(awk -F'\t' -v name="$name" '$1 == name { print $2; exit }' <<<"$reasons")
    echo "  skipped $name: ${reason:-no reason given}"
  done <<<"$skipped"
}

stages_passed=0
stages_failed=0
run_started=$SECONDS

# run_stage NAME [--ctest|--skips BUILD_DIR] COMMAND...: runs COMMAND with
# all its output in build/logs/NAME.log and prints the stage's line. A line
# "summary: ..." in the log is added to the stage's line. --ctest prints
# ctest's summary line and the skipped tests of BUILD_DIR, --skips only the
# skipped tests.
run_stage() {
  local name=$1
  shift
  local ctest_build="" ctest_summary=""
  if [ "$1" = "--ctest" ] || [ "$1" = "--skips" ]; then
    [ "$1" = "--ctest" ] && ctest_summary=yes
    ctest_build=$2
    shift 2
  fi
  local log="$logs/$name.log"
  local started=$SECONDS
  local status=0
  # Not "|| status=$?": a tested command would run with errexit off.
  set +e
  (
    set -e
    "$@"
  ) >"$log" 2>&1
  status=$?
  set -e
  local took=$((SECONDS - started))
  local summary
  summary=$(sed -n 's/^summary: //p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "$name: passed in $took s${summary:+ ($summary)}"
    stages_passed=$((stages_passed + 1))
  else
    echo "$name: FAILED in $took s (exit status $status; the whole log: $log)"
    tail -n 60 "$log" | sed 's/^/  | /'
    stages_failed=$((stages_failed + 1))
  fi
  if [ -n "$ctest_summary" ]; then
    grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" || true
  fi
  if [ -n "$ctest_build" ]; then
    print_skips "$log" "$ctest_build"
  fi
  grep -E '(^|: )warning: ' "$log" | sort -u | sed 's/^/  compiler /' || true
  if [ "$status" -ne 0 ]; then
    finish
  fi
}

finish() {
  echo "stages: $stages_passed passed, $stages_failed failed in $((SECONDS - run_started)) s"
  [ "$stages_failed" -eq 0 ] || exit 1
  exit 0
}

stage_packages() {
  need_packages "${BUILD_PACKAGES[@]}" pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
    libsndfile1-dev sox ffmpeg clang libclang-rt-14-dev \
    python3-numpy python3-matplotlib parallel dpkg-dev bindfs strace
}

stage_release() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$jobs"
  ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" "${labels[@]}"
}

stage_sanitizers() {
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPECTRUM2IQ_SANITIZE=ON -DSPECTRUM2IQ_BENCH=OFF
  cmake --build build-sanitize -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j"$jobs" -LE 'exhaustive|plot'
}

stage_tsan() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPECTRUM2IQ_TSAN=ON
  cmake --build build-tsan -j"$jobs" --target spectrum2iq run_tests output_tests transform_tests system_tests
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --no-tests=error -j"$jobs" \
    -R 'EndToEnd|SigmfRun|Iq16Run|ImportInChunks|OrderedChunks|DumpFile|BlockedOutput|FaultInjection|AnyNumberOfThreads|ThreadLimits|Tasks'
}

# Every fuzz target for fuzz_seconds, all at once (each runs on one core).
# A finding fails the stage; the failing input is kept as
# build-fuzz/<name>-crash-*, each target's output in build/logs/fuzz-<name>.log.
stage_fuzz() {
  local names=() source name
  for source in fuzz/*_fuzz.cpp; do names+=("$(basename "$source" _fuzz.cpp)"); done
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DSPECTRUM2IQ_FUZZ=ON -DSPECTRUM2IQ_SANITIZE=ON
  cmake --build build-fuzz -j"$jobs" --target "${names[@]/%/_fuzzer}"
  local pids=() scratch
  scratch=$(mktemp -d)
  for name in "${names[@]}"; do
    mkdir -p "$scratch/$name/corpus" "$scratch/$name/tmp"
    cp -r "fuzz/corpus/$name/." "$scratch/$name/corpus/"
    (cd build-fuzz && TMPDIR="$scratch/$name/tmp" "./fuzz/${name}_fuzzer" -max_total_time="$fuzz_seconds" \
       -max_len=8192 -artifact_prefix="$PWD/${name}-" "$scratch/$name/corpus") >"$logs/fuzz-$name.log" 2>&1 &
    pids+=("$!")
  done
  local status=0 index summary=()
  for index in "${!names[@]}"; do
    name=${names[$index]}
    if wait "${pids[$index]}"; then
      summary+=("$name: $(grep -E '^Done [0-9]+ runs' "$logs/fuzz-$name.log" | tail -n 1)")
    else
      status=1
      tail -n 40 "$logs/fuzz-$name.log"
      echo "fuzzer $name found a failure; the input is kept as build-fuzz/${name}-crash-*"
    fi
  done
  rm -rf "$scratch"
  [ "$status" -eq 0 ] || return "$status"
  local joined
  joined=$(printf '%s; ' "${summary[@]}")
  echo "summary: ${joined%; }"
}

stage_plot() {
  ctest --test-dir build --output-on-failure --no-tests=error -L plot
}

run_stage packages stage_packages
run_stage release --ctest build stage_release
run_stage ports scripts/cross-test.sh build
run_stage sanitizers --ctest build-sanitize stage_sanitizers
run_stage tsan --ctest build-tsan stage_tsan
run_stage fuzz stage_fuzz
run_stage plot --skips build stage_plot
run_stage package scripts/package-check.sh build build-cross
run_stage parallel scripts/parallel-check.sh build
run_stage web scripts/web-check.sh build
finish
