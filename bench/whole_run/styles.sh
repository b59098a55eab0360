#!/usr/bin/env bash
# Whole runs on the example observation in its two styles: mostly the
# common printed form ("%.7E"), and mantissas of varying length
# (make_example --mixed). With a core number, everything runs on that
# core alone (taskset), which shows the CPU time of the work itself.
#   bench/whole_run/styles.sh [CORE [BUILD_DIR [RUNS]]]
set -euo pipefail
build=$(cd "${2:-build}" && pwd)
runs=${3:-21}
pin=()
if [ -n "${1:-}" ]; then
  pin=(taskset -c "$1")
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/printed" "$dir/mixed"
"$build/make_example" "$dir/printed/20150816.txt"
"$build/make_example" --mixed "$dir/mixed/20150816.txt"
for style in printed mixed; do
  echo "== $style"
  "${pin[@]}" "$build/bench/whole_run" "$build/spectrum2iq" "$build/bench/io_baseline" "$dir/$style/20150816.txt" "$runs"
done
