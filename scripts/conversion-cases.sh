# Sourced by the scripts that convert the table of cases on another
# platform and compare the bytes with the native run's (cross-test.sh for the
# ports, web-check.sh for the web page). Uses $work (the scratch folder),
# $native (the native build) and $jobs.

# The cases: a folder each under $work/cases, holding the text file (if
# any) and the arguments. Committed fixtures, the example observation, a
# lone value whose rotations sit on binary32 midpoints, the report at telling
# times, and the failures of a missing text file.
add_case() { # add_case NAME ARGS [TEXT-FILE [ITS NAME, 20150816.txt by default]]
  mkdir -p "$work/cases/$1"
  echo "$2" >"$work/cases/$1/args"
  if [ -n "${3:-}" ]; then cp "$3" "$work/cases/$1/${4:-20150816.txt}"; fi
}

add_table_cases() {
  local fixture time output
  for fixture in tests/cross/*.txt; do
    add_case "$(basename "$fixture" .txt)" 20150816 "$fixture"
  done
  "$native/make_example" "$work/example.txt"
  add_case example 20150816 "$work/example.txt"
  awk 'BEGIN { printf "20150816 172600 0 0\r\n"; for (i = 0; i <= 131072; ++i) printf "0 0\r\n";
               printf "1.5 3.4694469519536142e-18\r\n" }' >"$work/midpoints.txt"
  add_case midpoints 20150816 "$work/midpoints.txt"
  # An infinity alone at the centre: every value of the signal is infinite.
  awk 'BEGIN { printf "20150816 172600 0 0\r\n"; for (i = 0; i < 131072; ++i) printf "0 0\r\n";
               printf "1e39 -2\r\n" }' >"$work/lone-infinity.txt"
  add_case lone-infinity 20150816 "$work/lone-infinity.txt"
  for time in 0 60 1901 9900 92600 235959 999999 1234567 -5 -12 -99999; do
    printf '20150816 %s 0 0\r\n1 0\r\n' "$time" >"$work/time.txt"
    add_case "time$time" 20150816 "$work/time.txt"
  done
  add_case missing-text-file 20150816
  # A name beyond ASCII, its 8 characters 12 bytes of UTF-8, and outputs of an
  # earlier run that the run replaces.
  add_case non-ascii-name 'Größe€12' tests/cross/fields.txt 'Größe€12.txt'
  add_case earlier-outputs 20150816 tests/cross/fields.txt
  for output in fft.dat 20150816.wav out.txt; do echo "an earlier run's $output" >"$work/cases/earlier-outputs/$output"; done
  add_case no-arguments ""
}

# Every case of the table once more with --sigmf, so that the SigMF pair
# (the data file, the meta file with its datetime, escaped name and exact
# rate) is compared too; then the option forms: "--" before a name, a name
# of fewer than 8 characters, and an unknown option, which reads and writes
# nothing. For the command line's ports only: the page has no options.
add_sigmf_cases() {
  local case_dir name
  for case_dir in "$work"/cases/*/; do
    name=$(basename "$case_dir")
    cp -r "$case_dir" "$work/cases/$name-sigmf"
    echo "--sigmf $(cat "$case_dir/args")" >"$work/cases/$name-sigmf/args"
  done
  add_case sigmf-end-of-options '--sigmf -- --odd-name' tests/cross/fields.txt '--odd-na.txt'
  add_case sigmf-short-name '--sigmf 2015081' tests/cross/fields.txt '08161726.txt'
  add_case unknown-option '--sigmaf 20150816' tests/cross/fields.txt
}

# Every case of the table (as add_table_cases made it) once more with the
# outputs for SDR tools: the 16-bit recording (its samples scaled by a
# double and rounded, its auxi chunk), both SigMF pairs and a centre
# frequency in each meta file; then those outputs without a frequency, the
# frequency's other form and its usage errors. For the command line's ports.
add_sdr_cases() {
  local case_dir name
  for case_dir in "$work"/cases/*/; do
    name=$(basename "$case_dir")
    case $name in *-sigmf | sigmf-* | unknown-option) continue ;; esac
    cp -r "$case_dir" "$work/cases/$name-sdr"
    echo "--sigmf --iq16 --frequency 137500000 $(cat "$case_dir/args")" >"$work/cases/$name-sdr/args"
  done
  add_case iq16-without-frequency '--iq16 --sigmf 20150816' "$work/example.txt"
  add_case frequency-joined '--frequency=1.375e8 --sigmf --iq16 20150816' tests/cross/fields.txt
  add_case frequency-fraction '--iq16 --frequency 4294967295.5 --sigmf 20150816' tests/cross/fields.txt
  add_case frequency-not-a-number '--frequency abc --iq16 20150816' tests/cross/fields.txt
  add_case frequency-missing '--iq16 --frequency' tests/cross/fields.txt
}

run_case() { # run_case OUT-DIR CASE-DIR RUNNER... -- BINARY
  local out=$1 case_dir=$2
  shift 2
  local runner=()
  while [ "$1" != "--" ]; do runner+=("$1"); shift; done
  local binary=$2 name
  name=$(basename "$case_dir")
  mkdir -p "$out/$name"
  cp -r "$case_dir/." "$out/$name/"
  read -r -a args <"$out/$name/args"
  cd "$out/$name"
  set +e
  "${runner[@]}" "$binary" "${args[@]}" >console.out 2>stderr.out </dev/null
  echo $? >status
}

run_cases() { # run_cases OUT-DIR RUNNER... -- BINARY: every case into OUT-DIR/<case>, in parallel
  local case_dir
  for case_dir in "$work"/cases/*/; do
    (run_case "$1" "$case_dir" "${@:2}") &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  done
  wait
}

