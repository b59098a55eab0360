#!/usr/bin/env bash
# Whole conversions on the other platforms, byte for byte against the native
# x86-64 build: every output file, the console bytes, the error text and the
# exit status of each case must be the same. Also runs each port's own test
# programs under its emulator where the table says so.
#   scripts/cross-test.sh [NATIVE_BUILD_DIR]   (default: build, as test.sh leaves it)
# The native build must hold spectrum2iq and make_example. Work goes to
# build-cross/; a case whose bytes differ is kept there for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

native=${1:-build}
work=build-cross
jobs=$(nproc)

# The ports, one a line, fields separated by "|":
#   name | Debian packages | CMake toolchain file, or nothing for the native
#   binary | the command that runs a program of the port | "tests" to run
#   the port's test programs (ctest) as well
# The x87 line runs the native binary on a processor without AVX2, so the
# transform takes its plain x87 loops instead of the vector kernels.
ports=(
  "x87    | qemu-user-static |  | qemu-x86_64-static -cpu Nehalem |"
  "aarch64 | g++-aarch64-linux-gnu qemu-user-static libgtest-dev | cmake/toolchain-aarch64-linux.cmake | qemu-aarch64-static | tests"
  "windows | g++-mingw-w64-x86-64-posix wine64 | cmake/toolchain-mingw-w64-x86_64.cmake | /usr/lib/wine/wine64 |"
)
# The Windows line runs spectrum2iq.exe under Wine; its test programs use
# POSIX calls and are built for Linux only, so the checks after the table
# (windows_checks) try what is Windows' own.

# Tests that start the converter by themselves, not through the emulator, or
# that watch how the process meets signals and limits, which the emulator
# handles on its own terms (the plot check, labelled plot, runs natively
# only as well).
native_only_tests='FaultInjection|FullDisk|StreamRun|ShrinkingRun|ResourceLimits|ProcessOne|InterruptedRun|FileSizeLimit|KilledRun|RefusingFileSystem|without_unnamed_files'

field() { # field LINE N: the Nth field of a port line, trimmed
  local value
  value=$(cut -d'|' -f"$2" <<<"$1")
  value=${value#"${value%%[![:space:]]*}"}
  echo "${value%"${value##*[![:space:]]}"}"
}

packages=()
for port in "${ports[@]}"; do
  read -r -a more <<<"$(field "$port" 2)"
  packages+=("${more[@]}")
done
need_packages "${packages[@]}"

echo "== Ports: whole conversions byte for byte against the native x86-64 run"
rm -rf "$work"
mkdir -p "$work/cases" "$work/expected"

. scripts/conversion-cases.sh
add_table_cases
add_sigmf_cases

seconds_since() { echo $(( $(date +%s) - $1 )); }

# Wine keeps its prefix (a Windows folder tree, made on the first start, some
# seconds) outside build-cross/, so later runs find it made.
export WINEPREFIX="$PWD/build-wine" WINEDEBUG=-all

# What Windows does its own way, under Wine: wildcard patterns in the
# arguments expanded by the program, a folder in an output's place failing
# with a message and no temporary file left behind, the cleanup after Ctrl-C. (Wine does not refuse
# to replace a read-only file as Windows does, so that is not tried here.)
windows_checks() { # windows_checks RUNNER... -- BINARY; prints what failed
  local runner=()
  while [ "$1" != "--" ]; do runner+=("$1"); shift; done
  local binary=$2 dir="$work/windows-checks"
  rm -rf "$dir" && mkdir -p "$dir/wildcard" "$dir/folder"
  cp tests/cross/fields.txt "$dir/wildcard/20150816.txt"
  (cd "$dir/wildcard" && "${runner[@]}" "$binary" '2015*' >console.out 2>stderr.out) &&
    cmp -s "$dir/wildcard/out.txt" "$work/expected/fields/out.txt" || echo "wildcard pattern not expanded"
  cp tests/cross/fields.txt "$dir/folder/20150816.txt"
  mkdir "$dir/folder/out.txt"
  local status=0
  (cd "$dir/folder" && "${runner[@]}" "$binary" 20150816 >console.out 2>stderr.out) || status=$?
  [ "$status" = 1 ] && [ "$(cat "$dir/folder/stderr.out")" = "spectrum2iq: out.txt: Permission denied" ] ||
    echo "folder as out.txt: status $status, message $(cat "$dir/folder/stderr.out")"
  ! ls "$dir/folder" | grep -q '\.tmp' || echo "temporary file left beside a failed output"
  # An interruption (Wine turns SIGINT into Ctrl-C) while fft.dat is being
  # written: the temporary file goes, and the status is Ctrl-C's
  # (0xC000013A, of which the shell sees the low byte, 58).
  mkdir -p "$dir/interrupted"
  { printf '20150816 172600 0 0\r\n'; yes '1.2345678E+00 -2.3456789E-01' | head -c 200000000; } \
    >"$dir/interrupted/20150816.txt"
  (cd "$dir/interrupted" && exec "${runner[@]}" "$binary" 20150816 >console.out 2>stderr.out) &
  local run=$! tries=0
  until ls "$dir/interrupted" | grep -q '\.tmp' || [ $tries -ge 500 ]; do sleep 0.01; tries=$((tries + 1)); done
  kill -INT "$run" 2>/dev/null || true
  status=0
  wait "$run" || status=$?
  [ "$status" = 58 ] || echo "interrupted run: status $status, not Ctrl-C's 58 (it ended before the interruption?)"
  # A file removed while open goes once its handle is closed, which Wine does
  # a moment after the process has ended.
  tries=0
  while ls "$dir/interrupted" | grep -q '\.tmp\|fft.dat' && [ $tries -lt 200 ]; do sleep 0.01; tries=$((tries + 1)); done
  ! ls "$dir/interrupted" | grep -q '\.tmp\|fft.dat' || echo "interrupted run left $(ls "$dir/interrupted" | grep 'tmp\|fft')"
  rm -rf "$dir/interrupted"
}

native_binary=$(realpath "$native/spectrum2iq")
vector=no
grep -qw avx2 /proc/cpuinfo && vector=yes
run_cases "$(realpath "$work")/expected" -- "$native_binary"
echo "native x86-64 (vector kernels: $vector): $(ls "$work/cases" | wc -l) cases converted"

failed=0
for port in "${ports[@]}"; do
  name=$(field "$port" 1)
  toolchain=$(field "$port" 3)
  read -r -a runner <<<"$(field "$port" 4)"
  started=$(date +%s)
  summary=""
  if [ -n "$toolchain" ]; then
    build="$work/build-$name"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
    cmake --build "$build" -j"$jobs" >"$work/$name-build.log" 2>&1 ||
      { tail -n 30 "$work/$name-build.log" >&2; echo "$name: build failed" >&2; exit 1; }
    grep -E '(^|: )warning: ' "$work/$name-build.log" | sort -u || true
    binary=$(realpath "$build"/spectrum2iq*)
    "${runner[@]}" "$binary" --version >/dev/null 2>&1  # Wine's first start makes its prefix
    summary="built in $(seconds_since "$started") s"
  else
    binary=$native_binary
  fi

  started=$(date +%s)
  run_cases "$(realpath "$work")/$name" "${runner[@]}" -- "$binary"
  differing=()
  for case_dir in "$work"/expected/*/; do
    case_name=$(basename "$case_dir")
    if diff -rq "$case_dir" "$work/$name/$case_name" >"$work/$name-$case_name.diff"; then
      rm -rf "${work:?}/$name/$case_name" "$work/$name-$case_name.diff"
    else
      differing+=("$case_name")
    fi
  done
  summary="$summary${summary:+, }conversions in $(seconds_since "$started") s"
  example_started=$(date +%s%N)
  mkdir -p "$work/$name-example" && cp "$work/example.txt" "$work/$name-example/20150816.txt"
  (cd "$work/$name-example" && "${runner[@]}" "$binary" 20150816 >/dev/null)
  summary="$summary, the example alone $(( ($(date +%s%N) - example_started) / 1000000 )) ms"
  rm -rf "${work:?}/$name-example"

  if [ "$(field "$port" 5)" = tests ]; then
    started=$(date +%s)
    if ! ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" -LE 'exhaustive|plot' \
           -E "$native_only_tests" >"$work/$name-tests.log" 2>&1; then
      tail -n 40 "$work/$name-tests.log" >&2
      echo "$name: test programs failed under ${runner[*]}" >&2
      failed=1
    fi
    summary="$summary, test programs: $(grep -o '[0-9]* tests failed out of [0-9]*' "$work/$name-tests.log" || true) in $(seconds_since "$started") s"
  fi

  if [ "$name" = windows ]; then
    problems=$(windows_checks "${runner[@]}" -- "$binary")
    if [ -n "$problems" ]; then
      echo "windows: $problems" >&2
      failed=1
    else
      summary="$summary, Windows' own checks passed"
    fi
  fi

  if [ ${#differing[@]} -eq 0 ]; then
    echo "$name: every case gives the native bytes ($summary)"
  else
    echo "$name: bytes differ from the native run in: ${differing[*]} (see $work/$name-*.diff)" >&2
    failed=1
  fi
done
ports_checked=$(for port in "${ports[@]}"; do field "$port" 1; done | paste -sd, | sed 's/,/, /g')
echo "summary: $ports_checked give the native bytes in $(ls "$work/cases" | wc -l) conversions"
exit "$failed"
