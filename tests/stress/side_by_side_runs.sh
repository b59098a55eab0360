#!/usr/bin/env bash
# Runs many conversions at once in one folder, each of its own observation
# (the same base name, a different header and spectrum), and checks after
# each round that the outputs are all of one run: with --sigmf five files
# whose placings must not interleave. Each run starts once the one before
# has read its header (the text is then replaced for the next), and every
# call that takes a name (rename, renameat, renameat2) is held up by
# strace, for each run a time of its own, so that the placings of
# neighbouring runs meet and one overtakes another. No temporary name may
# be left.
#   tests/stress/side_by_side_runs.sh [OPTION...] CONVERTER [ROUNDS]   (default 20)
#     --runs N        runs at once (default 12)
#     --pairs N       value pairs in each observation (default 200)
#     --delay US      microseconds a name-taking call is held up at most (default 5000)
#     --folder DIR    run in a folder under DIR (default: a new one in TMPDIR)
#     --refuse PROG   run the converter under PROG (refuse_unnamed_files), as
#                     on NFS or FUSE: no file without a name, no exchange of names
set -euo pipefail
runs=12 pairs=200 delay=5000 folder_base="" refuse=""
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --folder) folder_base=$2; shift 2 ;;
    --refuse) refuse=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done
converter=$(realpath "$1")
rounds=${2:-20}
work=$(mktemp -d ${folder_base:+-p "$folder_base"})
trap 'rm -rf "$work"' EXIT
if ! command -v strace >/dev/null; then
  echo "skipped: needs strace (Debian package strace) to hold up the placings"
  exit 77
fi
run=(${refuse:+"$refuse"} "$converter" --sigmf 20150816)
calls=rename,renameat,renameat2
# LeakSanitizer cannot work in a traced process (the sanitizer build).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
held_up() { # held_up MICROSECONDS: the command that runs the converter so
  echo strace -f -qq --seccomp-bpf -o /dev/null -e trace=$calls -e inject=$calls:delay_enter="$1"
}
outputs=(fft.dat 20150816.wav out.txt 20150816.sigmf-data 20150816.sigmf-meta)

# The observations: the header's time and every value differ.
python3 - "$work" "$runs" "$pairs" <<'PY'
import random, sys
work, runs, pairs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for k in range(runs):
    random.seed(k)
    with open("%s/text%d" % (work, k), "w", newline="") as f:
        f.write("20150816 %02d2600 0 0\r\n" % (k % 24))
        for _ in range(pairs):
            f.write("%.6g %.6g\r\n" % (random.uniform(-1, 1), random.uniform(-1, 1)))
PY
# Each observation's outputs from a run of its own.
for ((k = 0; k < runs; k++)); do
  mkdir "$work/reference$k"
  cp "$work/text$k" "$work/reference$k/20150816.txt"
  (cd "$work/reference$k" && "${run[@]}" >/dev/null)
done

shared="$work/shared"
mkdir "$shared"
faults=0
for ((round = 0; round < rounds; round++)); do
  pids=()
  for ((k = 0; k < runs; k++)); do
    cp "$work/text$k" "$shared/.next" && mv -f "$shared/.next" "$shared/20150816.txt"
    read -r -a launch <<<"$(held_up $((delay / 10 + RANDOM % delay)))"
    (cd "$shared" && exec "${launch[@]}" "${run[@]}" >"$work/console$k" 2>"$work/errors$k") &
    pids+=("$!")
    # The report line is printed once the header is read: the text is open.
    tries=0
    until [ -s "$work/console$k" ] || [ $tries -ge 5000 ]; do sleep 0.001; tries=$((tries + 1)); done
  done
  for ((k = 0; k < runs; k++)); do
    if ! wait "${pids[$k]}"; then
      echo "round $round: run $k failed: $(cat "$work/errors$k")" >&2
      faults=$((faults + 1))
    fi
  done
  # One run's outputs, every one of them.
  whole=no
  for ((k = 0; k < runs; k++)); do
    same=0
    for name in "${outputs[@]}"; do
      if cmp -s "$shared/$name" "$work/reference$k/$name"; then same=$((same + 1)); fi
    done
    if [ "$same" -eq ${#outputs[@]} ]; then whole=yes; break; fi
  done
  if [ "$whole" = no ]; then
    echo "round $round: the outputs are not those of one run:" >&2
    for name in "${outputs[@]}"; do
      from=none
      for ((k = 0; k < runs; k++)); do
        if cmp -s "$shared/$name" "$work/reference$k/$name"; then from=$k; break; fi
      done
      echo "  $name from run $from" >&2
    done
    faults=$((faults + 1))
  fi
  left=$(ls -A "$shared" | grep -v '^20150816\.txt$' | grep -vxF -f <(printf '%s\n' "${outputs[@]}") || true)
  if [ -n "$left" ]; then
    echo "round $round left: $left" >&2
    faults=$((faults + 1))
  fi
done
echo "rounds: $rounds of $runs runs at once${refuse:+ (without files without a name or exchanges)}, faults: $faults"
[ "$faults" -eq 0 ]
