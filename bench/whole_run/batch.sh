#!/usr/bin/env bash
# Batch figure: 60 conversions in 60 folders run through `xargs -P`, as an
# observer with many observations runs them, side by side with the I/O-only
# baseline doing the same batch. Rounds alternate between the two programs,
# so drift on a shared machine hits both alike; the median of the rounds'
# ratios is the figure that matters, with the CPU time per conversion.
#
#   bench/whole_run/batch.sh [BUILD_DIR [ROUNDS [INPUT.txt]]]
#
# Defaults: build, 5 rounds, the example observation in each style that
# BUILD_DIR/make_example writes; parallel 15 and 4 (PARALLEL="15 4"). Run
# the script under `taskset -c N,M` for a batch on those cores only.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
given=${3:-}
read -r -a parallel <<<"${PARALLEL:-15 4}"
conversions=60

dir=$(mktemp -d /tmp/s2i-batch-XXXXXX)
trap 'rm -rf "$dir"' EXIT
inputs=()
if [ -n "$given" ]; then
  inputs=("$given")
else
  "$build/make_example" "$dir/printed.txt"
  inputs=("$dir/printed.txt")
  if "$build/make_example" --mixed "$dir/mixed.txt" 2>/dev/null; then inputs+=("$dir/mixed.txt"); fi
fi

# Puts a copy of the input into each program's 60 folders.
prepare() {
  local program i
  for program in converter baseline; do
    for ((i = 0; i < conversions; ++i)); do
      mkdir -p "$dir/$program/$i"
      cp "$1" "$dir/$program/$i/20150816.txt"
    done
  done
  # The baseline writes a dump of the converter's size.
  (cd "$dir/converter/0" && "$build/spectrum2iq" 20150816 >/dev/null)
  dump_bytes=$(stat -c %s "$dir/converter/0/out.txt")
}

# One batch: prints "WALL_MS CPU_MS_PER_CONVERSION". GNU time reports the
# user and system time of xargs and every conversion it waited for.
batch() {
  local program=$1 jobs=$2 command
  if [ "$program" = converter ]; then
    command="cd \"\$0\" && exec '$build/spectrum2iq' 20150816 >/dev/null"
  else
    command="cd \"\$0\" && exec '$build/bench/io_baseline' 20150816 $dump_bytes >/dev/null"
  fi
  local start end times
  start=$(date +%s%N)
  times=$( { /usr/bin/time -f '%U %S' xargs -P "$jobs" -n 1 sh -c "$command" \
             < <(printf '%s\n' "$dir/$program"/*) 2>&1 >/dev/null; } )
  end=$(date +%s%N)
  awk -v wall=$(((end - start) / 1000)) -v times="$times" -v n=$conversions \
    'BEGIN { split(times, t, " "); printf "%.1f %.1f\n", wall / 1000, (t[1] + t[2]) * 1000 / n }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for input in "${inputs[@]}"; do
  prepare "$input"
  echo "== $conversions conversions per batch, $rounds rounds, input $(basename "$input"), $(nproc) cores"
  for jobs in "${parallel[@]}"; do
    batch converter "$jobs" >/dev/null  # warm the page cache and the folders
    batch baseline "$jobs" >/dev/null
    : >"$dir/figures"
    for ((r = 0; r < rounds; ++r)); do
      read -r cw cc < <(batch converter "$jobs")
      read -r bw bc < <(batch baseline "$jobs")
      echo "$cw $cc $bw $bc" >>"$dir/figures"
    done
    cw=$(awk '{ print $1 }' "$dir/figures" | median)
    cc=$(awk '{ print $2 }' "$dir/figures" | median)
    bw=$(awk '{ print $3 }' "$dir/figures" | median)
    bc=$(awk '{ print $4 }' "$dir/figures" | median)
    ratio=$(awk '{ print $1 / $3 }' "$dir/figures" | median)
    printf 'xargs -P %-3s spectrum2iq  median wall %8.1f ms   cpu per conversion %6.1f ms\n' "$jobs" "$cw" "$cc"
    printf 'xargs -P %-3s io-baseline  median wall %8.1f ms   cpu per conversion %6.1f ms\n' "$jobs" "$bw" "$bc"
    printf 'xargs -P %-3s median of the rounds'"'"' ratios (wall): %.3f\n' "$jobs" "$ratio"
  done
done
