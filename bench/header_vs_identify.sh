#!/bin/bash
# Header reads of 1,000 mixed TIFF and JPEG pictures, side by side in one run:
# our reader factory (one process, bench_header_read) against ImageMagick's
# identify -ping on the same files. Best of ROUNDS runs each, warm cache.
# usage: bench/header_vs_identify.sh [path to bench_header_read]
# (default build/release/bench/bench_header_read; N and ROUNDS from the environment)
set -euo pipefail
bin=${1:-build/release/bench/bench_header_read}
n=${N:-1000}
rounds=${ROUNDS:-5}
command -v identify > /dev/null || { echo "identify (ImageMagick) is not installed" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin" make "$dir" "$n"
files=("$dir"/*)

# Best wall-clock time of a command over the rounds, in microseconds; the
# shell's own clock, so that no timing process is counted.
best() {
    local b=0 t0 t1 i
    for ((i = 0; i < rounds; ++i)); do
        t0=${EPOCHREALTIME/./}
        "$@" > /dev/null
        t1=${EPOCHREALTIME/./}
        local t=$((t1 - t0))
        ((b == 0 || t < b)) && b=$t
    done
    echo "$b"
}

"$bin" read "${files[@]}"
identify -ping "${files[@]}" > /dev/null  # warms the cache and ImageMagick's start
ours=$(best "$bin" read "${files[@]}")
theirs=$(best identify -ping "${files[@]}")
awk -v n="$n" -v o="$ours" -v t="$theirs" 'BEGIN {
    printf "%d files: ours %.1f ms (%.1f us/file), identify -ping %.1f ms (%.1f us/file), %.1fx faster\n",
        n, o / 1000, o / n, t / 1000, t / n, t / o }'
