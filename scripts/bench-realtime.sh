#!/usr/bin/env bash
# Block times of one instance rendering in real time at 48 kHz / 128 samples while, in the same
# process, its editor is open and painting, a host thread automates 200 parameter changes a
# second, another loads a factory preset every second and a second instance plays. Prints the
# median, 99.9th percentile and worst block against the 2.67 ms deadline, in wall-clock time and
# in the audio thread's own CPU time, beside a reference thread that does the same fixed work
# on every tick at the same priority (what the machine alone adds), and the blocks left silent
# while a restore held the state; then one JSON line.
#
#   bash scripts/bench-realtime.sh [--seconds N] [--without editor|automation|presets|second]...
#
# The audio threads run at real-time priority where the user may (as hosts run them), so that
# the machine's other work does not preempt them; the first line says which priority they had.
# Timings follow the machine's load: run it on an idle machine and give `uptime` with them.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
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

# The build/ that setup.sh made has no benchmarks: they are switched on there.
MORVEL_BUILD_BENCHMARKS=ON MORVEL_TARGETS=realtime_bench MORVEL_JOBS="${MORVEL_JOBS:-${BENCH_JOBS:-3}}" \
    bash scripts/build.sh > /dev/null
uptime
build/bench/realtime_bench --seconds "$seconds" "${without[@]}"
