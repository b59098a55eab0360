#!/usr/bin/env bash
# Whole runs on the example observation in its two styles (mostly the
# common printed form "%.7E", and mantissas of varying length from
# make_example --mixed) and on an observation in each style of the
# field-style table (make_example --style), each against the I/O-only
# baseline and the physical limit (io_limit), on every core and, given a
# core number, pinned to that core as well, in the same rounds. BEFORE set
# to another build's converter runs it side by side; STYLES="E7 F6" picks
# styles of the table (default all).
#   bench/whole_run/styles.sh [CORE [BUILD_DIR [RUNS]]]
set -euo pipefail
build=$(cd "${2:-build}" && pwd)
runs=${3:-21}
options=(--limit "$build/bench/io_limit")
if [ -n "${1:-}" ]; then
  options+=(--core "$1")
fi
if [ -n "${BEFORE:-}" ]; then
  options+=(--before "$BEFORE")
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/make_example" "$dir/example.txt"
"$build/make_example" --mixed "$dir/mixed.txt"
inputs=(example mixed)
for style in ${STYLES:-$("$build/make_example" --styles)}; do
  "$build/make_example" --style "$style" "$dir/$style.txt"
  inputs+=("$style")
done
for input in "${inputs[@]}"; do
  echo "== $input"
  "$build/bench/whole_run" "${options[@]}" "$build/spectrum2iq" "$build/bench/io_baseline" "$dir/$input.txt" "$runs"
done
