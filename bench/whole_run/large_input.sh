#!/usr/bin/env bash
# On demand: converts a 1 GiB observation and reports the converter's peak
# resident memory, which stays the same whatever the input's size.
#   bench/whole_run/large_input.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
{ printf '20150816 172600 0 0\r\n'; yes $'1.2345678E-03 -4.5678901E+01\r'; } | head -c 1G > "$dir/20150816.txt" || true
"$build/bench/whole_run" --single "$build/spectrum2iq" "$dir/20150816.txt"
ls -l "$dir"
