#!/usr/bin/env bash
# Builds the converter and converts the example observation in examples/.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/need-packages.sh
need_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target spectrum2iq make_example -j"$(nproc)" >/dev/null

cd examples
../build/make_example 20150816.txt
# The console output holds the report line and then the raw header bytes of
# the recording; keep it in a file and show the report line.
../build/spectrum2iq 20150816 > console.out
echo "Report line: $(head -n 1 console.out | tr -d '\r')"
echo "Outputs in $(pwd):"
ls -l 20150816.txt 20150816.wav fft.dat out.txt console.out
# A picture of the recording, when Python 3 has numpy and matplotlib.
if /usr/bin/python3 -c 'import numpy, matplotlib' 2>/dev/null; then
  ../plot/spectrum2iq-plot 20150816.wav
else
  echo "For a picture: apt-get install python3-numpy python3-matplotlib, then plot/spectrum2iq-plot examples/20150816.wav"
fi
