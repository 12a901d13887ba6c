#!/bin/sh
# Installs the build into a temporary prefix, builds a consumer against it once
# through find_package and once through pkg-config, runs both, removes the prefix.
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR
set -eu
build="$1"; source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
tool="$prefix/bin/tarnscope"
libdir="$(dirname "$(find "$prefix" -name 'libTarnscope.so' | head -n 1)")"

bands="-500000:200000 100000:150000 600000:250000"
"$tool" generate "$work/rec.sigmf-data" --complex --sample-rate 2000000 --center 100000000 \
  --seconds 0.25 --noise -60 --signal=-500000:200000:25 --signal=100000:150000:15 \
  --signal=600000:250000:35 --seed 3 >/dev/null
# render from the prefix: the tool's module and the library's views' module
# found where they were installed.
"$tool" render "$work/rec.sigmf-data" -o "$work/rec.png" >/dev/null
[ -s "$work/rec.png" ] || { echo "render from the prefix wrote no picture"; exit 1; }
# The installed program found its library without help; the consumers get it.
export LD_LIBRARY_PATH="$libdir"

cmake -S "$source/tests/install/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
# shellcheck disable=SC2086
"$work/cmake-build/consumer" "$work/rec.sigmf-data" 2000000 100000000 $bands

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
cc -o "$work/consumer-pc" "$source/tests/install/consumer/consumer.c" $(pkg-config --cflags --libs tarnscope)
# shellcheck disable=SC2086
"$work/consumer-pc" "$work/rec.sigmf-data" 2000000 100000000 $bands
echo "consumer built and ran from an installed prefix"
