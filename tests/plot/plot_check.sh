#!/bin/sh
# Draws the example observation's picture with spectrum2iq-plot and checks
# that the picture is made and that the strongest frequencies printed are
# the example's tones, strongest first: the carrier at the centre, then
# +1000, -4321 and +77777 bins of 0.00043813779 Hz.
# Usage: plot_check.sh PLOT_SCRIPT MAKE_EXAMPLE CONVERTER
set -eu
plot=$1 make_example=$2 converter=$3

if ! /usr/bin/python3 -c 'import numpy, matplotlib' 2>/dev/null; then
  echo "skipped: spectrum2iq-plot needs Debian's python3-numpy and python3-matplotlib"
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$make_example" 20150816.txt
"$converter" 20150816 >console.out
"$plot" 20150816.wav >printed.txt
cat printed.txt

fail() { echo "FAILED: $*"; exit 1; }
[ "$(head -c 8 20150816.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "20150816.png is not a PNG"
[ "$(wc -c <20150816.png)" -gt 20000 ] || fail "20150816.png is too small to hold the three panels"
grep -q '^20150816.wav: 262144 samples at 114.8552 Hz (from the inf1 chunk)' printed.txt ||
  fail "the sample rate was not taken from the inf1 chunk"
found=$(sed -n '/^strongest frequencies/,/^wrote/p' printed.txt | awk '$2 == "Hz" { print $1 }' | tr '\n' ' ')
[ "$found" = "+0.000000 +0.438138 -1.893194 +34.077045 " ] || fail "strongest frequencies: $found"

# Not a recording: a message naming the file and a failure status.
printf 'not a wave' >bad.wav
if "$plot" bad.wav >/dev/null 2>err.txt; then fail "bad.wav was accepted"; fi
[ "$(cat err.txt)" = "spectrum2iq-plot: bad.wav: not a RIFF WAVE file" ] || fail "message: $(cat err.txt)"
[ ! -e bad.png ] || fail "bad.png was written"
echo "picture and strongest frequencies as expected"
