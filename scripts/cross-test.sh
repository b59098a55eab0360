#!/usr/bin/env bash
# Whole conversions on the other platforms, byte for byte against the native
# x86-64 build: every output file, the console bytes, the error text and the
# exit status of each case must be the same. Also runs each port's own test
# programs under its emulator where the table says so, and a text beyond
# 2 GiB through the 32-bit port.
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
#   binary | the command that runs a program of the port | what else runs:
#   "tests" the port's test programs, "tests=system,transform" only those
#   modules' programs, "skip=Suite1,Suite2" those test suites left out of
#   them, "large" a text beyond 2 GiB
# The sse2 line runs the native binary on a processor without AVX2, so the
# transform takes its 128-bit kernels instead of the AVX2 ones. The
# emulators' -L gives the dynamically linked test programs their libraries
# (the converter links statically and needs none). riscv64 shares every
# source path with aarch64 (64-bit, a 128-bit integer, binary128 long
# double, no vector kernels); what is its own is the processor: the
# floating-point environment and its NaNs, atomics through libatomic and the
# threads, which its system, transform and output programs and the table's
# whole runs try. The others' programs run on aarch64 and armhf. armhf
# leaves out the enumeration of every short text, the longest test under
# an emulator: it tries the field reader's path for processors without
# SSE2, which armhf shares with aarch64, where it runs.
ports=(
  "sse2   | qemu-user-static |  | qemu-x86_64-static -cpu Nehalem |"
  "aarch64 | g++-aarch64-linux-gnu qemu-user-static libgtest-dev | cmake/toolchain-aarch64-linux.cmake | qemu-aarch64-static -L /usr/aarch64-linux-gnu | tests"
  "armhf  | g++-arm-linux-gnueabihf qemu-user-static libgtest-dev | cmake/toolchain-armhf-linux.cmake | qemu-arm-static -L /usr/arm-linux-gnueabihf | tests skip=EveryShortText large"
  "riscv64 | g++-riscv64-linux-gnu qemu-user-static libgtest-dev | cmake/toolchain-riscv64-linux.cmake | qemu-riscv64-static -L /usr/riscv64-linux-gnu | tests=system,transform,output"
  "windows | g++-mingw-w64-x86-64-posix wine64 | cmake/toolchain-mingw-w64-x86_64.cmake | /usr/lib/wine/wine64 |"
)
# The Windows line runs spectrum2iq.exe under Wine; its test programs use
# POSIX calls and are built for Linux only, so the checks after the table
# (windows_checks) try what is Windows' own.

# Tests that start the converter by themselves, not through the emulator, or
# that watch how the process meets signals and limits, which the emulator
# handles on its own terms (the plot check, labelled plot, runs natively
# only as well).
native_only_tests='FaultInjection|PlacingFailure|FullDisk|StreamRun|ShrinkingRun|ResourceLimits|ProcessOne|InterruptedRun|FileSizeLimit|KilledRun|RefusingFileSystem|without_unnamed_files|NoProcFileSystem'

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
add_sdr_cases

seconds_since() { echo $(( $(date +%s) - $1 )); }

# Wine keeps its prefix (a Windows folder tree, made on the first start, some
# seconds) outside build-cross/, so later runs find it made.
export WINEPREFIX="$PWD/build-wine" WINEDEBUG=-all

# What Windows does its own way, under Wine: wildcard patterns in the
# arguments expanded by the program, a folder in an output's place failing
# with a message and no temporary file left behind, a failed placing (a
# folder at the meta file; out.txt held open by another program without
# delete sharing) that leaves every earlier output as it was, the cleanup
# after Ctrl-C, and the tidy-up by the next run after a run killed outright.
# (Wine does not refuse to replace a read-only file as Windows does, so
# that is not tried here.)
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
  # A placing that fails at a later output puts every earlier one back.
  local earlier=(fft.dat 20150816.wav out.txt 20150816.sigmf-data) name
  mkdir -p "$dir/meta" "$dir/held"
  cp tests/cross/fields.txt "$dir/meta/20150816.txt"
  cp tests/cross/fields.txt "$dir/held/20150816.txt"
  for name in "${earlier[@]}"; do printf 'earlier %s' "$name" >"$dir/meta/$name"; done
  for name in "${earlier[@]:0:3}"; do printf 'earlier %s' "$name" >"$dir/held/$name"; done
  mkdir "$dir/meta/20150816.sigmf-meta"
  status=0
  (cd "$dir/meta" && "${runner[@]}" "$binary" --sigmf 20150816 >console.out 2>stderr.out) || status=$?
  [ "$status" = 1 ] && [ "$(cat "$dir/meta/stderr.out")" = "spectrum2iq: 20150816.sigmf-meta: Permission denied" ] ||
    echo "folder as the meta file: status $status, message $(cat "$dir/meta/stderr.out")"
  for name in "${earlier[@]}"; do
    printf 'earlier %s' "$name" | cmp -s - "$dir/meta/$name" || echo "folder as the meta file: $name replaced"
  done
  local holder held
  holder="$(realpath "$work")/hold_without_delete_sharing.exe"
  x86_64-w64-mingw32-g++-posix -O2 -static -o "$holder" tests/cross/hold_without_delete_sharing.cpp
  (cd "$dir/held" && exec "${runner[@]}" "$holder" out.txt) &
  held=$!
  local tries=0
  until [ -e "$dir/held/out.txt.held" ] || [ $tries -ge 3000 ]; do sleep 0.01; tries=$((tries + 1)); done
  status=0
  (cd "$dir/held" && "${runner[@]}" "$binary" 20150816 >console.out 2>stderr.out) || status=$?
  touch "$dir/held/out.txt.release"
  wait "$held" || true
  [ "$status" = 1 ] && [ "$(cat "$dir/held/stderr.out")" = "spectrum2iq: out.txt: Permission denied" ] ||
    echo "out.txt held open: status $status, message $(cat "$dir/held/stderr.out")"
  for name in "${earlier[@]:0:3}"; do
    printf 'earlier %s' "$name" | cmp -s - "$dir/held/$name" || echo "out.txt held open: $name replaced"
  done
  ! ls "$dir/meta" "$dir/held" | grep -q '\.tmp\|\.old' || echo "temporary file left beside a failed placing"
  # An interruption (Wine turns SIGINT into Ctrl-C) while fft.dat is being
  # written: the temporary file goes, and the status is Ctrl-C's
  # (0xC000013A, of which the shell sees the low byte, 58).
  mkdir -p "$dir/interrupted"
  { printf '20150816 172600 0 0\r\n'; yes '1.2345678E+00 -2.3456789E-01' | head -c 200000000; } \
    >"$dir/interrupted/20150816.txt"
  (cd "$dir/interrupted" && exec "${runner[@]}" "$binary" 20150816 >console.out 2>stderr.out) &
  local run=$! tries=0
  until ls "$dir/interrupted" | grep -q '\.tmp' || [ $tries -ge 3000 ]; do sleep 0.01; tries=$((tries + 1)); done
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
  # A run killed outright leaves its temporary file; the next complete run
  # removes it.
  mkdir -p "$dir/killed"
  { printf '20150816 172600 0 0\r\n'; yes '1.2345678E+00 -2.3456789E-01' | head -c 100000000; } \
    >"$dir/killed/20150816.txt"
  (cd "$dir/killed" && exec "${runner[@]}" "$binary" 20150816 >console.out 2>stderr.out) &
  run=$! tries=0
  until ls "$dir/killed" | grep -q '\.tmp' || [ $tries -ge 3000 ]; do sleep 0.01; tries=$((tries + 1)); done
  kill -KILL "$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  ls "$dir/killed" | grep -q '\.tmp' || echo "killed run: no temporary file left to tidy up (it ended first?)"
  cp tests/cross/fields.txt "$dir/killed/20150816.txt"
  (cd "$dir/killed" && "${runner[@]}" "$binary" 20150816 >console.out 2>stderr.out) || echo "run after a killed one failed"
  ! ls "$dir/killed" | grep -q '\.tmp\|\.old' || echo "the run after a killed one left $(ls "$dir/killed" | grep 'tmp\|old')"
  rm -rf "$dir/killed"
}

# A port's test programs under its emulator: each program once, all its
# tests in the one process (an emulator's start and its translation of the
# code are paid once, not once a test), several programs at a time, the
# longest first, each given half an hour at most (ctest gave each test ten
# minutes); then, with every program, through ctest the tests that
# are no GoogleTest case (their names hold no "."). Prints "N tests passed"
# or what failed.
run_test_programs() { # run_test_programs NAME BUILD-DIR MODULES|all RUNNER...
  local name=$1 build=$2 modules=$3
  shift 3
  local runner=("$@") filter program programs=() failed=() logs suite
  logs=$(realpath "$work")
  filter="-*Exhaustive*:*${native_only_tests//|/*:*}*"
  for suite in ${port_skips//,/ }; do filter="$filter:*$suite*"; done
  if [ "$modules" = all ]; then
    for program in run textio transform output system; do
      [ -x "$build/tests/${program}_tests" ] && programs+=("${program}_tests")
    done
    for program in "$build"/tests/*_tests; do
      [[ " ${programs[*]} " == *" $(basename "$program") "* ]] || programs+=("$(basename "$program")")
    done
  else
    for program in ${modules//,/ }; do programs+=("${program}_tests"); done
  fi
  for program in "${programs[@]}"; do
    (cd "$build/tests" && timeout 1800 "${runner[@]}" "./$program" --gtest_filter="$filter" --gtest_brief=1 \
       >"$logs/$name-$program.log" 2>&1 || echo "exit status $?" >>"$logs/$name-$program.log") &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  done
  if [ "$modules" = all ]; then
    ctest --test-dir "$build" --output-on-failure -LE 'exhaustive|plot' -E '\.' >"$work/$name-ctest.log" 2>&1 ||
      failed+=("ctest: $(grep -o '[0-9]* tests failed out of [0-9]*' "$work/$name-ctest.log" || echo failed)")
  fi
  wait
  local passed=0 count
  for program in "${programs[@]}"; do
    count=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$work/$name-$program.log")
    if [ -z "$count" ] || grep -q '^exit status\|^\[  FAILED  \]' "$work/$name-$program.log"; then
      failed+=("$program")
      grep '^\[  FAILED  \]\|^exit status' "$work/$name-$program.log" | tail -n 20 >&2
    else
      passed=$((passed + count))
    fi
  done
  if [ ${#failed[@]} -eq 0 ]; then
    echo "$passed tests passed"
  else
    echo "FAILED: ${failed[*]} (see $work/$name-*.log)"
  fi
}

# A text of 2.5 GiB, nearly all of it a hole (zero bytes, which the reader
# takes as fields of 67 characters that read as 0), then two pairs beyond
# the hole: converted, fft.dat holds a zero for each of those fields and then
# the four values, which only a read beyond 2 GiB finds. Prints what is wrong.
large_text_check() { # large_text_check RUNNER... -- BINARY
  local runner=()
  while [ "$1" != "--" ]; do runner+=("$1"); shift; done
  local binary=$2 dir="$work/large-text"
  local header=$'20150816 172600 0 0\r\n' hole=$(( (5 << 29) - 21 ))
  rm -rf "$dir" && mkdir -p "$dir"
  printf '%s' "$header" >"$dir/20150816.txt"
  truncate -s $(( ${#header} + hole )) "$dir/20150816.txt"
  printf '\r\n1.5 -2.5\r\n3.25 4.5\r\n' >>"$dir/20150816.txt"
  local status=0
  (cd "$dir" && "${runner[@]}" "$binary" 20150816 >console.out 2>stderr.out) || status=$?
  local zeros=$(( (hole + 66) / 67 ))  # the hole's fields, an even count
  local size
  size=$(stat -c %s "$dir/fft.dat" 2>/dev/null || echo 0)
  if [ "$status" != 0 ]; then
    echo "large text: status $status, $(cat "$dir/stderr.out")"
  elif [ "$size" != $(( 4 * (zeros + 4) )) ]; then
    echo "large text: fft.dat has $size bytes, not $(( 4 * (zeros + 4) ))"
  elif ! cmp -s -n $(( 4 * zeros )) "$dir/fft.dat" /dev/zero; then
    echo "large text: fft.dat holds more than zeros before the last values"
  elif [ "$(tail -c 16 "$dir/fft.dat" | od -An -tx1 | tr -d ' \n')" != 0000c03f000020c00000504000009040 ]; then
    echo "large text: fft.dat does not end in the values 1.5 -2.5 3.25 4.5"
  fi
  rm -rf "$dir"
}

native_binary=$(realpath "$native/spectrum2iq")
vector=no
grep -qw avx2 /proc/cpuinfo && vector=yes
run_cases "$(realpath "$work")/expected" -- "$native_binary"
echo "native x86-64 (vector kernels: $vector): $(ls "$work/cases" | wc -l) cases converted"

# What runs on a port once it is built: the table, the example alone, and
# what its line asks for. Prints the port's result line; fails when anything
# differs or fails. Runs in the background while the next port builds.
check_port() { # check_port PORT-LINE BINARY BUILD-SUMMARY
  local port=$1 binary=$2 summary=$3 name build started failed=0
  name=$(field "$port" 1)
  build="$work/build-$name"
  read -r -a runner <<<"$(field "$port" 4)"
  read -r -a extras <<<"$(field "$port" 5)"

  started=$(date +%s)
  run_cases "$(realpath "$work")/$name" "${runner[@]}" -- "$binary"
  local differing=() case_dir case_name
  for case_dir in "$work"/expected/*/; do
    case_name=$(basename "$case_dir")
    if diff -rq "$case_dir" "$work/$name/$case_name" >"$work/$name-$case_name.diff"; then
      rm -rf "${work:?}/$name/$case_name" "$work/$name-$case_name.diff"
    else
      differing+=("$case_name")
    fi
  done
  summary="$summary${summary:+, }conversions in $(seconds_since "$started") s"
  local example_started
  example_started=$(date +%s%N)
  mkdir -p "$work/$name-example" && cp "$work/example.txt" "$work/$name-example/20150816.txt"
  (cd "$work/$name-example" && "${runner[@]}" "$binary" 20150816 >/dev/null)
  summary="$summary, the example alone $(( ($(date +%s%N) - example_started) / 1000000 )) ms"
  rm -rf "${work:?}/$name-example"

  local extra result modules
  port_skips=""
  for extra in "${extras[@]}"; do
    [[ $extra != skip=* ]] || port_skips=${extra#skip=}
  done
  for extra in "${extras[@]}"; do
    started=$(date +%s)
    case $extra in
      tests | tests=*)
        modules=${extra#tests=}
        [ "$modules" != tests ] || modules=all
        result=$(run_test_programs "$name" "$build" "$modules" "${runner[@]}")
        [[ $result != FAILED* ]] || { echo "$name: test programs under ${runner[0]}: $result" >&2; failed=1; }
        [ "$modules" = all ] || result="$result (the programs of ${modules//,/, })"
        summary="$summary, test programs: $result in $(seconds_since "$started") s" ;;
      large)
        result=$(large_text_check "${runner[@]}" -- "$binary")
        if [ -n "$result" ]; then
          echo "$name: $result" >&2
          failed=1
        else
          summary="$summary, a text of 2.5 GiB converted in $(seconds_since "$started") s"
        fi ;;
    esac
  done

  if [ "$name" = windows ]; then
    local problems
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
  return "$failed"
}

# The ports build one after another, each with every core; a built port's
# checks (mostly emulated runs) go on in the background meanwhile. Each
# writes its result line to a file of its own, printed in the table's order.
checks=()
for port in "${ports[@]}"; do
  name=$(field "$port" 1)
  toolchain=$(field "$port" 3)
  read -r -a runner <<<"$(field "$port" 4)"
  started=$(date +%s)
  summary=""
  if [ -n "$toolchain" ]; then
    build="$work/build-$name"
    targets=(--target spectrum2iq)
    for extra in $(field "$port" 5); do
      case $extra in
        tests) targets=() ;;  # everything: the test programs and the replays
        tests=*) for module in $(tr , ' ' <<<"${extra#tests=}"); do targets+=("${module}_tests"); done ;;
      esac
    done
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
    cmake --build "$build" -j"$jobs" "${targets[@]}" >"$work/$name-build.log" 2>&1 ||
      { tail -n 30 "$work/$name-build.log" >&2; echo "$name: build failed" >&2; exit 1; }
    grep -E '(^|: )warning: ' "$work/$name-build.log" | sort -u || true
    binary=$(realpath "$build"/spectrum2iq*)
    "${runner[@]}" "$binary" --version >/dev/null 2>&1  # Wine's first start makes its prefix
    summary="built in $(seconds_since "$started") s"
  else
    binary=$native_binary
  fi
  check_port "$port" "$binary" "$summary" >"$work/$name-result" 2>&1 &
  checks+=("$!")
done

failed=0
for index in "${!ports[@]}"; do
  wait "${checks[$index]}" || failed=1
  cat "$work/$(field "${ports[$index]}" 1)-result"
done
ports_checked=$(for port in "${ports[@]}"; do field "$port" 1; done | paste -sd, | sed 's/,/, /g')
if [ "$failed" = 0 ]; then
  echo "summary: $ports_checked give the native bytes in $(ls "$work/cases" | wc -l) conversions"
fi
exit "$failed"
