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
# Four bands with raised-cosine edges, a carrier, and a receiver's shape: a
# tilted floor that falls off at both ends of the band.
"$tool" generate "$recording" --complex --sample-rate 2000000 --center 433920000 \
  --seconds 1 --noise -60 --signal=-600000:60000:30:0.25 --signal=-150000:100000:20:0.25 \
  --signal=250000:40000:12 --signal=620000:150000:35:0.25 --carrier=-850000:80 \
  --tilt 3 --receiver-rolloff 0.05:25 --seed 7
echo "Signals found in $recording:"
# The resolution is chosen from the recording (--power auto), the band edges
# are where each band meets the local noise floor.
"$tool" analyze "$recording"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Showing them in a window: click a signal to print its row, close the window to end."
  "$tool" show "$recording"
else
  picture=build/demo/demo.png
  "$tool" render "$recording" --select 4 -o "$picture"
  echo "No display: the view of the recording, its strongest signal selected, is in $(pwd)/$picture"
fi
