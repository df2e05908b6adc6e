#!/usr/bin/env bash
# Compares two builds of quorvane_plugin_bench on one benchmark: both run at
# once, each pinned to its own core, the cores swapped every round, so that
# the slow and fast spells of a shared machine fall on both alike.
#
#   bash scripts/bench-compare.sh BASE NEW FILTER [ROUNDS] [CORE_A CORE_B]
#
# BASE and NEW are the two bench binaries, FILTER a --benchmark_filter regex
# matching one benchmark. Each round prints both median real-time ratios (of
# the slowest instance, for the eight-instance rows) and their quotient; the
# last line gives the median over pairs of rounds of their quotients'
# geometric mean, and its quartiles. Naming one core twice runs both builds on
# it at once, taking turns: nothing but the builds then differs between them,
# and two copies of one build come out within 1 % (single rounds within 3 %).
set -euo pipefail
[ $# -ge 3 ] || { sed -n 2,14p "$0" >&2; exit 2; }
base="$1" new="$2" filter="$3" rounds="${4:-10}" coreA="${5:-2}" coreB="${6:-6}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# The median of five runs of the benchmark's real-time ratio, or of its
# slowest instance's for the eight-instance rows.
median_ratio() { # core binary file
    taskset -c "$1" "$2" --benchmark_filter="$filter" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
        --benchmark_format=csv 2>/dev/null | python3 -c "
import csv, sys
for row in csv.DictReader(l for l in sys.stdin if l.startswith(('name', '\"'))):
    if row['name'].endswith('_median'):
        print(row.get('realtime') or row.get('slowest'))
        break" >"$3"
}

for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) = 0 ]; then b=$coreA n=$coreB; else b=$coreB n=$coreA; fi
    median_ratio "$b" "$base" "$out/base" &
    median_ratio "$n" "$new" "$out/new"
    wait
    python3 -c "import sys; b, n = float(sys.argv[1]), float(sys.argv[2]); print('base %.1f  new %.1f  x%.3f' % (b, n, n / b))" \
        "$(cat "$out/base")" "$(cat "$out/new")" | tee -a "$out/rounds"
done
# One core of a shared machine can run far faster than the other for a
# while; a round and the next, with the cores swapped, see it once each way,
# so the geometric mean of each such pair of quotients cancels it.
awk '{print substr($NF, 2)}' "$out/rounds" | python3 -c "
import math, statistics, sys
v = [float(x) for x in sys.stdin]
pairs = [math.sqrt(v[i] * v[i + 1]) for i in range(0, len(v) - 1, 2)] or v
q = statistics.quantiles(pairs, n=4) if len(pairs) > 1 else [pairs[0]] * 3
print('median x%.3f over %d pairs of rounds, %s (quartiles x%.3f-x%.3f)' % (statistics.median(pairs), len(pairs), sys.argv[1], q[0], q[2]))" \
    "$([ "$coreA" = "$coreB" ] && echo "one core" || echo "cores swapped")"
