#!/usr/bin/env bash
# Instruction counts of the audio callback under callgrind, per 256-sample block, for the
# voice_bench cases (repeatable where wall-clock timings on a shared machine are not).
#   scripts/callgrind-voices.sh [case-regex] [timed-blocks]
# Prints "case: N Ir per block" and the profile's top functions; the raw profiles stay in
# build/callgrind/ for callgrind_annotate.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."
filter="${1:-.}"
blocks="${2:-40}"
bench=build/bench/voice_bench
out=build/callgrind
mkdir -p "$out"

for name in $("$bench" --benchmark_list_tests=true --benchmark_filter="$filter"); do
    file="$out/${name//\//_}.out" # parameterised cases: a/1 -> a_1
    MORVEL_BENCH_BLOCKS="$blocks" valgrind --tool=callgrind --callgrind-out-file="$file" \
        --toggle-collect='MorvelAudioProcessor::processBlock*' \
        "$bench" --benchmark_filter="^$name(/|\$)" >/dev/null 2>&1
    # The timed blocks and the one that starts the notes; the calls from all callers add up.
    id=$(grep -m1 -o 'fn=([0-9]*) MorvelAudioProcessor::processBlock(' "$file" | grep -o '([0-9]*)')
    calls=$(grep -A1 -F "cfn=$id" "$file" | awk '/^calls=/ { split ($1, a, "="); n += a[2] } END { print n }')
    total=$(awk '/^summary:/ { print $2 }' "$file")
    echo "$name: $((total / calls)) Ir per block ($calls blocks)"
    callgrind_annotate --inclusive=no "$file" 2>/dev/null | sed -n '/^Ir/,$p' | sed -n '3,18p'
done
