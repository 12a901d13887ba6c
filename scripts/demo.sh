#!/bin/sh
# Builds Tarnscope, generates a demo recording and shows the signals found in it.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF
mkdir -p build/demo
tool=build/bin/tarnscope
"$tool" generate build/demo/demo.sigmf-data --complex --sample-rate 2000000 --center 433920000 \
  --seconds 1 --noise -60 --signal=-600000:60000:30 --signal=-150000:100000:20 \
  --signal=250000:40000:12 --signal=620000:150000:35 --seed 7
echo "Signals found in build/demo/demo.sigmf-data:"
# Frames of 2^14 samples give 122 Hz bins, so that even the 40 kHz band spans
# more than 300 of them; the detector needs a few hundred bins to see a band whole.
"$tool" analyze build/demo/demo.sigmf-data --power 14
