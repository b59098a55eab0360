#!/usr/bin/env bash
# Interrupts many runs at random moments with SIGTERM or SIGINT and checks
# after each that no temporary file is left and that the outputs are all
# those of the earlier run or all new ones, never a mix. Runs on demand,
# with the exhaustive checks (ctest -L exhaustive, ./test.sh --exhaustive).
#   tests/stress/interrupted_runs.sh CONVERTER [RUNS]   (default 3000)
set -euo pipefail
converter=$(realpath "$1")
runs=${2:-3000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small observation: a run takes a few milliseconds, so the interruptions
# fall anywhere from the start to the end.
python3 - "$work/20150816.txt" <<'PY'
import random, sys
random.seed(20150816)
with open(sys.argv[1], "w", newline="") as f:
    f.write("20150816 172600 0 0\r\n")
    for _ in range(20000):
        f.write("%.6g %.6g\r\n" % (random.uniform(-1, 1), random.uniform(-1, 1)))
PY

# One worker's share of the runs, in a folder of its own.
interrupt_runs() {
  local folder=$1 count=$2 failures=0 stopped=0 status
  mkdir -p "$folder"
  ln -sf "$work/20150816.txt" "$folder/20150816.txt"
  for ((i = 0; i < count; i++)); do
    for name in fft.dat 20150816.wav out.txt; do printf earlier >"$folder/$name"; done
    (cd "$folder" && exec "$converter" 20150816 >/dev/null 2>&1) &
    local pid=$!
    sleep "0.$(printf '%03d' $((RANDOM % 40)))"
    if ((RANDOM % 2)); then kill -TERM "$pid" 2>/dev/null || true; else kill -INT "$pid" 2>/dev/null || true; fi
    status=0
    wait "$pid" || status=$?
    if [ "$status" -gt 128 ]; then stopped=$((stopped + 1)); fi
    local left earlier=0
    left=$(find "$folder" -name '*.tmp*' | head -n 3)
    if [ -n "$left" ]; then
      echo "run $i in $folder left: $left" >&2
      rm -f "$folder"/*.tmp*
      failures=$((failures + 1))
    fi
    for name in fft.dat 20150816.wav out.txt; do
      if [ "$(head -c 7 "$folder/$name" 2>/dev/null | tr -d '\000')" = earlier ]; then earlier=$((earlier + 1)); fi
    done
    if [ "$earlier" -ne 0 ] && [ "$earlier" -ne 3 ]; then
      echo "run $i in $folder: $earlier of the 3 outputs are the earlier ones" >&2
      failures=$((failures + 1))
    fi
  done
  echo "$failures" >"$folder.failures"
  echo "$stopped" >"$folder.stopped"
}

workers=8
for ((w = 0; w < workers; w++)); do
  interrupt_runs "$work/run$w" $(((runs + workers - 1) / workers)) &
done
wait
total=0 stopped=0
for ((w = 0; w < workers; w++)); do
  total=$((total + $(cat "$work/run$w.failures")))
  stopped=$((stopped + $(cat "$work/run$w.stopped")))
done
echo "runs: $runs, ended by the signal: $stopped, faults: $total"
[ "$total" -eq 0 ]
