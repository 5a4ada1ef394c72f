#!/usr/bin/env bash
# Configures build/ and builds everything (plug-ins, host, tests, benchmarks), or only the
# targets named in MORVEL_TARGETS (separated by blanks). MORVEL_BUILD_TESTS and
# MORVEL_BUILD_BENCHMARKS (ON or OFF) switch those parts on or off when set; unset, build/
# keeps what it was configured with (both on in a new one). MORVEL_JOBS: parallel jobs
# (the machine's processors unless set). Arguments go to CMake.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
jobs=${MORVEL_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "MORVEL_JOBS must be a positive whole number, not \"$jobs\"" >&2
    exit 1
fi
options=()
[ -n "${MORVEL_BUILD_TESTS:-}" ] && options+=(-DMORVEL_BUILD_TESTS="$MORVEL_BUILD_TESTS")
[ -n "${MORVEL_BUILD_BENCHMARKS:-}" ] && options+=(-DMORVEL_BUILD_BENCHMARKS="$MORVEL_BUILD_BENCHMARKS")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
      "${ccache_launcher[@]}" "${options[@]}" "$@"
cmake --build build -j"$jobs" ${MORVEL_TARGETS:+--target $MORVEL_TARGETS}
