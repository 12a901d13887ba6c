#!/bin/sh
# Installs what is missing, builds, and runs the whole suite: the regular build,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# concurrency tests under ThreadSanitizer. --quick runs the regular build only.
set -e
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs="$(nproc)"

./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_BUILD_TESTS=ON -DTARN_BUILD_BENCH=ON
ctest --test-dir build --no-tests=error --output-on-failure -j"$jobs"
[ "$1" = "--quick" ] && exit 0

./scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=address,undefined -DTARN_BUILD_TESTS=ON -DTARN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --no-tests=error --output-on-failure -j"$jobs"

./scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARN_SANITIZE=thread -DTARN_BUILD_TESTS=ON -DTARN_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --no-tests=error --output-on-failure -L concurrency
