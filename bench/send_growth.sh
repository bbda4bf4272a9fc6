#!/usr/bin/env bash
# Send's cost per order at 3,000 and 60,000 boxes: fails when the cost per
# order at 60,000 is past `bound` times that at 3,000. A send that costs the
# same per order stays near 1; one that rescans the names already made past
# 4,096 of them grows some 50 times. The cost is the send's processor time,
# which other processes loading the machine change far less than its wall
# time. Each size runs in a process of its own, small then large, up to
# `rounds` times: the least cost of each size so far counts, and the first
# round within the bound passes.
# usage: bench/send_growth.sh [path to bench_job_session]
# (default build/release/bench/bench_job_session)
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/release/bench/bench_job_session}"
small=3000
large=60000
bound=3
rounds=3
# A linear send of 60,000 orders takes seconds: a run this long is past the
# bound whatever the other size took.
limit=300

out="$(mktemp)"
trap 'rm -f "$out"' EXIT

# Send at N boxes: "wall-milliseconds processor-microseconds-per-order".
send_time() {
    local n="$1" rc=0
    CX_BENCH_BOXES="$n" timeout "$limit" "$bin" --benchmark_filter='^(Add|Send)/' --benchmark_format=csv \
        > "$out" 2>&1 || rc=$?
    if [ "$rc" -eq 124 ]; then
        echo "send check: FAIL: adding and sending $n boxes took more than $limit s" >&2
        return 1
    fi
    # name,iterations,real_time,cpu_time,time_unit,...,error_occurred,error_message,us_per_box
    if [ "$rc" -ne 0 ] || ! awk -F, -v n="$n" '
        $1 == "\"Send/" n "/iterations:1/real_time\"" && $5 == "ms" && $9 != "true" { print $3, $4 * 1000 / n; found = 1 }
        END { exit !found }' "$out"; then
        cat "$out" >&2
        echo "send check: FAIL: no time for Send at $n boxes (exit $rc)" >&2
        return 1
    fi
}

smalls="" larges=""
for ((round = 1; round <= rounds; ++round)); do
    for n in "$small" "$large"; do
        t="$(send_time "$n")" || exit 1
        read -r ms us <<< "$t"
        printf "send check, round %d: %d boxes sent in %.1f ms, processor time %.1f us/order\n" "$round" "$n" "$ms" "$us"
        if [ "$n" = "$small" ]; then smalls="$smalls $us"; else larges="$larges $us"; fi
    done
    awk -v ns="$small" -v nl="$large" -v b="$bound" -v smalls="$smalls" -v larges="$larges" '
    function least(list, a, n, i, m) {
        n = split(list, a, " ")
        for (i = 1; i <= n; ++i)
            if (i == 1 || a[i] + 0 < m)
                m = a[i] + 0
        return m
    }
    BEGIN {
        bs = least(smalls); bl = least(larges); g = bl / bs
        printf "send check: least processor time per order %.1f us at %d, %.1f us at %d: %.2f times, bound %g " \
            "(%.0f times the processor time for %.0f times the orders)\n", bs, ns, bl, nl, g, b, g * nl / ns, nl / ns
        exit g > b
    }' && { echo "send check: passed"; exit 0; }
done
echo "send check: FAIL: the cost per order at $large boxes is past $bound times that at $small in all $rounds rounds" >&2
exit 1
