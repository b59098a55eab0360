#!/bin/sh
# Draws the example observation's picture with spectrum2iq-plot and checks
# that the picture is made and that the strongest frequencies printed are
# the example's tones, strongest first: the carrier at the centre, then
# +1000, -4321 and +77777 bins of 0.00043813779 Hz. Then, with the SigMF
# meta file of a --sigmf run beside the recording, that the exact rate and
# the UTC start are taken from it and put on the time axes, and that a
# meta file that cannot be read gives a warning and the inf1 chunk's rate.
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

# With the SigMF pair: the exact rate, so the offsets are the bins' exact
# ones, and the time axes in UTC from the first sample's time.
mkdir sigmf && cd sigmf
cp ../20150816.txt .
"$converter" --sigmf 20150816 >console.out
"$plot" 20150816.wav >printed.txt 2>err.txt
cat printed.txt err.txt
[ ! -s err.txt ] || fail "warnings with a good meta file: $(cat err.txt)"
grep -qx '20150816.wav: 262144 samples at 114.855194091796875 Hz (from 20150816.sigmf-meta), 2282.4 s' printed.txt ||
  fail "the exact sample rate was not taken from the meta file"
grep -qx 'first sample 2015-08-16T17:06:58.807Z, last ends 2015-08-16T17:45:01.193Z (UTC, from 20150816.sigmf-meta)' \
  printed.txt || fail "the UTC time span was not taken from the meta file"
found=$(sed -n '/^strongest frequencies/,/^wrote/p' printed.txt | awk '$2 == "Hz" { print $1 }' | tr '\n' ' ')
[ "$found" = "+0.000000 +0.438138 -1.893193 +34.077043 " ] || fail "strongest frequencies at the exact rate: $found"
[ "$(head -c 8 20150816.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no PNG with the meta file"
# The figure itself: both time axes span the recording in UTC and label it so.
/usr/bin/python3 - "$plot" <<'EOF' || fail "the time axes are not in UTC from the meta file"
import datetime, importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("plot", sys.argv[1])
spec = importlib.util.spec_from_loader("plot", loader)
plot = importlib.util.module_from_spec(spec)
loader.exec_module(plot)
signal, _, _ = plot.read_recording("20150816.wav")
rate_text, start = plot.read_sigmf_meta("20150816.sigmf-meta")
rate = float(rate_text)
power, freqs, peaks = plot.analyse(signal, rate)
fig = plot.make_figure("20150816.wav", signal, rate, peaks, plot.to_db(power), freqs, start)
utc = datetime.timezone.utc
first = datetime.datetime(2015, 8, 16, 17, 6, 58, 807000, tzinfo=utc)
last = first + datetime.timedelta(seconds=262144 / rate)
for ax in fig.axes[1:3]:
    low, high = (plot.mdates.num2date(x, tz=utc) for x in ax.get_xlim())
    assert abs((low - first).total_seconds()) < 1e-3, (ax.get_title(), low)
    assert abs((high - last).total_seconds()) < 1e-3, (ax.get_title(), high)
    assert ax.get_xlabel() == "time (UTC, 2015-08-16)", ax.get_xlabel()
    assert ax.xaxis.get_major_formatter()(ax.get_xlim()[0]) == "17:06:58", ax.get_title()
EOF

# A meta file that is no JSON: a warning naming it, and the inf1 chunk's rate.
printf '{"global": ' >20150816.sigmf-meta
"$plot" 20150816.wav >printed.txt 2>err.txt || fail "a broken meta file failed the plot"
grep -q '^spectrum2iq-plot: warning: 20150816.sigmf-meta: not JSON: .*; the rate from the inf1 chunk is used$' err.txt ||
  fail "warning for a broken meta file: $(cat err.txt)"
grep -q '^20150816.wav: 262144 samples at 114.8552 Hz (from the inf1 chunk)' printed.txt ||
  fail "the inf1 chunk's rate was not used after a broken meta file"
grep -q '^first sample' printed.txt && fail "a time span without a meta file"
echo "picture and strongest frequencies as expected, with and without the SigMF meta file"
