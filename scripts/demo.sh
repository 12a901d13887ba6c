#!/bin/sh
# Builds Tarnscope, generates a demo recording, lists the signals found in it
# and shows them: in a window when a display is at hand, else as a PNG image.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF
mkdir -p build/demo
tool=build/bin/tarnscope
recording=build/demo/demo.sigmf-data
"$tool" generate "$recording" --complex --sample-rate 2000000 --center 433920000 \
  --seconds 1 --noise -60 --signal=-600000:60000:30 --signal=-150000:100000:20 \
  --signal=250000:40000:12 --signal=620000:150000:35 --seed 7
echo "Signals found in $recording:"
# Frames of 2^14 samples give 122 Hz bins, so that even the 40 kHz band spans
# more than 300 of them; the detector needs a few hundred bins to see a band whole.
"$tool" analyze "$recording" --power 14

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Showing them in a window: click a signal to print its row, close the window to end."
  "$tool" show "$recording" --power 14
else
  picture=build/demo/demo.png
  "$tool" render "$recording" --power 14 --select 3 -o "$picture"
  echo "No display: the view of the recording, its strongest signal selected, is in $(pwd)/$picture"
fi
