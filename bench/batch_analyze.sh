#!/bin/sh
# Many recordings in one analyze run against the floor of reading them all,
# measured in the same run on a warm page cache:
#   bench/batch_analyze.sh [build/bin/tarnscope] [COUNT] [REPEATS]
# COUNT recordings of 1 MiB (262144 complex 16-bit samples each), made with
# generate in a temporary folder. Prints the best of REPEATS wall times of
#   read:    cat of every data file to /dev/null (the floor),
#   batch:   one analyze process for all of them (--format jsonl --quiet),
#   each:    one analyze process per file, one after the other,
# and the ratios batch/read and each/read.
set -eu
tool=${1:-build/bin/tarnscope}
count=${2:-200}
repeats=${3:-5}
dir=$(mktemp -d "${TMPDIR:-/tmp}/tarn_batch.XXXXXX")
trap 'rm -rf "$dir"' EXIT

"$tool" generate "$dir/r0.sigmf-data" --complex --sample-rate 1e6 --seconds 0.262144 \
    --signal=100000:50000:20 >/dev/null
i=1
while [ "$i" -lt "$count" ]; do
    cp "$dir/r0.sigmf-data" "$dir/r$i.sigmf-data"
    cp "$dir/r0.sigmf-meta" "$dir/r$i.sigmf-meta"
    i=$((i + 1))
done
files=$(ls "$dir"/*.sigmf-data)

now() { date +%s%N; }
# Best wall time in ns of the command given, over the repeats (after one warm-up run).
best() {
    "$@" >/dev/null 2>&1 || true
    min=
    n=0
    while [ "$n" -lt "$repeats" ]; do
        start=$(now)
        "$@" >/dev/null 2>&1 || true
        elapsed=$(($(now) - start))
        if [ -z "$min" ] || [ "$elapsed" -lt "$min" ]; then min=$elapsed; fi
        n=$((n + 1))
    done
    echo "$min"
}
read_all() { cat $files >/dev/null; }
batch() { "$tool" analyze $files --format jsonl --quiet; }
each() { for f in $files; do "$tool" analyze "$f" --format jsonl --quiet; done; }

read_ns=$(best read_all)
batch_ns=$(best batch)
each_ns=$(best each)
awk -v r="$read_ns" -v b="$batch_ns" -v e="$each_ns" -v c="$count" 'BEGIN {
    printf "%d recordings of 1 MiB, best of runs (ms): read %.1f, batch %.1f, each %.1f\n", c, r / 1e6, b / 1e6, e / 1e6
    printf "batch/read %.2fx   each/read %.2fx   each/batch %.2fx\n", b / r, e / r, e / b
}'
