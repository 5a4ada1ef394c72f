#!/usr/bin/env bash
# Block times of one instance rendering in real time at 48 kHz / 128 samples while, in the same
# process, its editor is open and painting, a host thread automates 200 parameter changes a
# second, another loads a factory preset every second and a second instance plays. Prints the
# median, 99.9th percentile and worst block against the 2.67 ms deadline, then one JSON line.
#
#   bash scripts/bench-realtime.sh [--seconds N] [--without editor|automation|presets|second]...
#
# The audio threads run at real-time priority where the user may (as hosts run them), so that
# the machine's other work does not preempt them; the first line says which priority they had.
# Timings follow the machine's load: run it on an idle machine and give `uptime` with them.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
without=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --without) without+=(--without "$2"); shift 2 ;;
        *) echo "usage: $0 [--seconds N] [--without editor|automation|presets|second]..." >&2; exit 2 ;;
    esac
done

if [ ! -f build/build.ninja ]; then
    source scripts/ccache-env.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${ccache_launcher[@]}" > /dev/null
fi
cmake --build build -j"${BENCH_JOBS:-3}" --target realtime_bench > /dev/null
uptime
build/bench/realtime_bench --seconds "$seconds" "${without[@]}"
