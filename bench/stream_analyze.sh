#!/bin/sh
# A recording piped through analyze - against the floor of the pipe itself,
# and the start-up of a short analyze against reading its input, measured in
# the same run on a warm page cache:
#   bench/stream_analyze.sh [build/bin/tarnscope] [MIB] [REPEATS]
# MIB MiB of cf32_le (default 1024) and 64 KiB of ci16_le, made with generate
# in a temporary folder. Prints the median of REPEATS wall times of
#   pipe:    cat FILE | cat > /dev/null (the floor),
#   stream:  cat FILE | analyze - --datatype cf32_le ... (--format json),
#   file:    analyze FILE, the same bytes from the file,
#   cat:     cat of the 64 KiB recording, start: analyze of it,
# the rate ratios pipe/stream and pipe/file, and start - cat in ms.
set -eu
tool=${1:-build/bin/tarnscope}
mib=${2:-1024}
repeats=${3:-5}
dir=$(mktemp -d "${TMPDIR:-/tmp}/tarn_stream.XXXXXX")
trap 'rm -rf "$dir"' EXIT

samples=$((mib * 131072))
"$tool" generate "$dir/big.sigmf-data" --datatype cf32_le --sample-rate 2e6 --center 434e6 \
    --seconds "$(awk -v s="$samples" 'BEGIN { printf "%.6f", s / 2e6 }')" --signal=100000:50000:20 >/dev/null
"$tool" generate "$dir/small.sigmf-data" --complex --sample-rate 1e6 --seconds 0.016384 \
    --signal=100000:50000:20 >/dev/null

now() { date +%s%N; }
# Median wall time in ns of the command given, over the repeats (after one warm-up run).
median() {
    "$@" >/dev/null 2>&1 || true
    n=0
    times=
    while [ "$n" -lt "$repeats" ]; do
        start=$(now)
        "$@" >/dev/null 2>&1 || true
        times="$times $(($(now) - start))"
        n=$((n + 1))
    done
    echo $times | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
pipe() { cat "$dir/big.sigmf-data" | cat >/dev/null; }
stream() {
    cat "$dir/big.sigmf-data" | "$tool" analyze - --datatype cf32_le --sample-rate 2e6 --center 434e6 \
        --format json --quiet
}
file() { "$tool" analyze "$dir/big.sigmf-data" --format json --quiet; }
small_cat() { cat "$dir/small.sigmf-data"; }
small() { "$tool" analyze "$dir/small.sigmf-data" --quiet; }

pipe_ns=$(median pipe)
stream_ns=$(median stream)
file_ns=$(median file)
cat_ns=$(median small_cat)
start_ns=$(median small)
awk -v p="$pipe_ns" -v s="$stream_ns" -v f="$file_ns" -v c="$cat_ns" -v t="$start_ns" -v m="$mib" 'BEGIN {
    printf "%d MiB cf32_le, median of runs (ms): pipe %.1f, stream %.1f, file %.1f\n", m, p / 1e6, s / 1e6, f / 1e6
    printf "stream rate / pipe rate %.2fx   file rate / pipe rate %.2fx\n", p / s, p / f
    printf "64 KiB: cat %.1f ms, analyze %.1f ms: start-up %.1f ms beyond reading it\n", c / 1e6, t / 1e6, (t - c) / 1e6
}'
