#!/usr/bin/env bash
# Times a 4.6 MB preset (27,756 aux routing records) clicked and loaded in the preset browser,
# one parse of it and a host's restore of it (bench/PresetLoadBench.cpp, which makes the preset),
# and a switch between two factory presets in the browser of a whole editor at 100 and 200 %
# (with the knobs' strips made per switch and kept, and the process's resident memory).
#
#   scripts/bench-preset-load.sh [--asan] [BENCHMARK OPTION...]
#
# Without --asan: the Release build in build/. With --asan: the fuzzers' build in build-fuzz/
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer with the fuzzers' coverage, as
# scripts/fuzz.sh makes it), with the benchmark added to it. Options after it go to the
# benchmark (--benchmark_filter=..., --benchmark_repetitions=N).
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."

asan=0
if [ "${1:-}" = --asan ]; then
    asan=1
    shift
fi

if [ "$asan" = 1 ]; then
    FUZZ_BUILD_ONLY=1 bash scripts/fuzz.sh 1 preset
    source scripts/ccache-env.sh
    # fuzz.sh configures without benchmarks; the flags stay as it set them.
    cmake -S . -B build-fuzz -DMORVEL_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build build-fuzz -j"${FUZZ_BUILD_JOBS:-4}" --target preset_load_bench
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    binary=build-fuzz/bench/preset_load_bench
else
    MORVEL_BUILD_BENCHMARKS=ON MORVEL_TARGETS=preset_load_bench bash scripts/build.sh
    binary=build/bench/preset_load_bench
fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$binary" "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
