#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, and runs each for a bounded time:
#   scripts/fuzz.sh [SECONDS per target, default 60] [TARGET...]
# Each run starts from the committed seed corpus (tests/fuzz/corpus/TARGET),
# grows a copy of it in build-fuzz, and fails on the first crash, leak, hang
# or broken property, printing the reproducer.
set -e
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets="${*:-calc_fft signal_detecting find_bands find_bursts windows view spectrum spectrogram spectrogram_view}"
./scripts/setup.sh

dir=build-fuzz
flags="-fsanitize=fuzzer-no-link -gline-tables-only"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARN_FUZZ=ON -DTARN_SANITIZE=address,undefined -DTARN_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
for t in $targets; do
  cmake --build "$dir" -j"$(nproc)" --target "tarn_fuzz_$t"
done

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for t in $targets; do
  corpus="$dir/corpus/$t"
  artifacts="$dir/artifacts/$t"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzzing $t for ${seconds}s"
  if ! "$dir/bin/tarn_fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "tests/fuzz/corpus/$t"; then
    status=1
    for crash in "$artifacts"/*; do
      [ -f "$crash" ] || continue
      echo "== $t: reproducer $crash ($(wc -c <"$crash") bytes)"
      echo "   rerun: $dir/bin/tarn_fuzz_$t $crash"
      echo "-- hexdump"
      xxd "$crash" | head -n 256
      echo "-- base64"
      base64 "$crash"
    done
  fi
done
[ "$status" = 0 ] && echo "fuzzing: every target ran clean"
exit "$status"
