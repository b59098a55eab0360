#!/usr/bin/env bash
# Interrupts many runs at random moments and checks after each that the
# outputs are all those of the earlier run or all the complete new ones,
# never a mix or a part, and that no temporary file (nor an earlier output
# kept aside) is left. Runs on demand,
# with the exhaustive checks (ctest -L exhaustive, ./test.sh --exhaustive);
# a short SIGKILL round runs in the suite.
#   tests/stress/interrupted_runs.sh [OPTION...] CONVERTER [RUNS]   (default 3000)
#     --signal NAME   the signal sent: TERM-INT (the default: either at
#                     random), KILL, QUIT, HUP, ... A run killed by SIGKILL
#                     cannot clean up: it must leave no temporary file only
#                     where the folder takes files without a name.
#     --folder DIR    run in folders under DIR (default: a new one in TMPDIR)
#     --refuse PROG   run the converter under PROG (refuse_unnamed_files),
#                     where no file may be made without a name
#     --workers N     runs at once (default 8)
set -euo pipefail
signal=TERM-INT folder_base="" refuse="" workers=8
while [ $# -gt 0 ]; do
  case $1 in
    --signal) signal=$2; shift 2 ;;
    --folder) folder_base=$2; shift 2 ;;
    --refuse) refuse=$(realpath "$2"); shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    *) break ;;
  esac
done
converter=$(realpath "$1")
ulimit -c 0  # SIGQUIT dumps core
runs=${2:-3000}
work=$(mktemp -d ${folder_base:+-p "$folder_base"})
trap 'rm -rf "$work"' EXIT
launch=(${refuse:+"$refuse"} "$converter")

# A small observation: a run takes a few milliseconds. The interruptions
# fall anywhere from the start to a little beyond the end of a whole run.
python3 - "$work/20150816.txt" <<'PY'
import random, sys
random.seed(20150816)
with open(sys.argv[1], "w", newline="") as f:
    f.write("20150816 172600 0 0\r\n")
    for _ in range(20000):
        f.write("%.6g %.6g\r\n" % (random.uniform(-1, 1), random.uniform(-1, 1)))
PY

# Whether the converter may make files without a name in this folder.
unnamed=no
if ${refuse:+"$refuse"} python3 -c 'import os, sys; os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_RDWR, 0o600))' \
  "$work" 2>/dev/null; then
  unnamed=yes
fi
# Where a run may leave temporary files: SIGKILL without unnamed files.
may_leave=no
if [ "$signal" = KILL ] && [ "$unnamed" = no ]; then may_leave=yes; fi

# The outputs of a whole run, to which a new output must be equal.
mkdir "$work/reference"
ln -s "$work/20150816.txt" "$work/reference/20150816.txt"
# The moments span 1.2 times the fastest of three whole runs.
span=
for _ in 1 2 3; do
  started=$(date +%s%N)
  (cd "$work/reference" && "${launch[@]}" 20150816 >/dev/null)
  took=$((($(date +%s%N) - started) / 1000))  # microseconds
  if [ -z "$span" ] || [ "$took" -lt "$span" ]; then span=$took; fi
done
span=$((span * 12 / 10))
outputs=(fft.dat 20150816.wav out.txt)
for name in "${outputs[@]}"; do printf 'earlier %s' "$name" >"$work/earlier.$name"; done

# One worker's share of the runs, in a folder of its own.
interrupt_runs() {
  local folder=$1 count=$2 faults=0 stopped=0 leaving=0 new=0 status
  mkdir -p "$folder"
  ln -sf "$work/20150816.txt" "$folder/20150816.txt"
  for ((i = 0; i < count; i++)); do
    for name in "${outputs[@]}"; do cp "$work/earlier.$name" "$folder/$name"; done
    (cd "$folder" && exec "${launch[@]}" 20150816 >/dev/null 2>&1) &
    local pid=$!
    sleep "0.$(printf '%06d' $(((RANDOM * 32768 + RANDOM) % span)))"
    local sent=$signal
    if [ "$signal" = TERM-INT ]; then sent=$( ((RANDOM % 2)) && echo TERM || echo INT); fi
    kill -"$sent" "$pid" 2>/dev/null || true
    status=0
    { wait "$pid"; } 2>/dev/null || status=$?
    if [ "$status" -gt 128 ]; then stopped=$((stopped + 1)); fi
    # An earlier output that a run killed between its two renames left
    # under its kept name: the next run in the folder gives it its name
    # back, so it counts as standing there.
    local name kept
    for name in "${outputs[@]}"; do
      if [ ! -e "$folder/$name" ]; then
        kept=$(find "$folder" -maxdepth 1 -name "$name.old*" | head -n 1)
        if [ -n "$kept" ]; then mv "$kept" "$folder/$name"; fi
      fi
    done
    local left
    left=$(find "$folder" -name '*.tmp*' -o -name '*.old*' | head -n 3)
    if [ -n "$left" ]; then
      leaving=$((leaving + 1))
      if [ "$may_leave" = no ]; then
        echo "run $i in $folder left: $left" >&2
        faults=$((faults + 1))
      fi
      rm -f "$folder"/*.tmp* "$folder"/*.old*
    fi
    local earlier=0 complete=0
    for name in "${outputs[@]}"; do
      if cmp -s "$folder/$name" "$work/earlier.$name"; then
        earlier=$((earlier + 1))
      elif cmp -s "$folder/$name" "$work/reference/$name"; then
        complete=$((complete + 1))
      fi
    done
    if [ "$complete" -eq 3 ]; then new=$((new + 1)); fi
    if [ "$earlier" -ne 3 ] && [ "$complete" -ne 3 ]; then
      echo "run $i in $folder: $earlier earlier and $complete complete new outputs of 3" >&2
      faults=$((faults + 1))
    fi
  done
  echo "$faults $stopped $leaving $new" >"$folder.counts"
}

for ((w = 0; w < workers; w++)); do
  interrupt_runs "$work/run$w" $(((runs + w) / workers)) &
done
wait
faults=0 stopped=0 leaving=0 new=0
for ((w = 0; w < workers; w++)); do
  read -r f s l n <"$work/run$w.counts"
  faults=$((faults + f)) stopped=$((stopped + s)) leaving=$((leaving + l)) new=$((new + n))
done
echo "runs: $runs (SIG$signal, unnamed files: $unnamed, moments up to $((span / 1000)) ms)," \
  "ended by the signal: $stopped," \
  "left temporary files: $leaving, new outputs: $new, faults: $faults"
[ "$faults" -eq 0 ]
