#!/usr/bin/env bash
# The editor monkey under a sanitizer: builds editor_monkey (tests/tools/monkey) with clang,
# the lock-order checks (services/RankedLock.h) and AddressSanitizer with
# UndefinedBehaviorSanitizer (build-monkey-asan/) or ThreadSanitizer (build-monkey-tsan/) and
# runs it for a while. A lock-order breach stops the run at once with its report.
#
#   scripts/monkey.sh asan|tsan SECONDS [SEED]      the seed is random when not given
#
# Environment:
#   MONKEY_JOBS=N       build with N jobs (default 3)
#   MONKEY_CPUS=LIST    keep the run on these CPUs (taskset syntax, e.g. 5-7)
#   MONKEY_STALL_MS=N   a restore, automation or input step blocked this long is a stall
#                       (default 5000 under AddressSanitizer, 15000 under ThreadSanitizer)
#   MONKEY_BLOCK_STALL_MS=N   an audio block blocked this long is a stall (default 300, 1500)
#
# Time a step spends inside a pause of the whole process (ThreadSanitizer's runtime stops every
# thread while it resets its memory) does not count toward a stall: the watchdog measures the
# pauses with a thread of its own that takes no lock, and the summary lists them and the steps
# that were over their limit only through them (tests/tools/README.md).
# Findings (JUCE assertions with their stacks, bad samples, stalls, sanitizer reports) are
# printed as they come and summed up at the end. The log is kept in
# build-monkey-<kind>/monkey-<seed>.log, the states around bad audio in
# build-monkey-<kind>/findings-<seed>/. Exit code 0: no finding.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 asan|tsan SECONDS [SEED]" >&2; exit 2; }
[ $# -ge 2 ] || usage
kind=$1
seconds=$2
seed=${3:-$(( (RANDOM << 15) | RANDOM ))}
[[ "$kind" == asan || "$kind" == tsan ]] || usage
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage
[[ "$seed" =~ ^[0-9]+$ ]] || usage

bash scripts/install-packages.sh
bash scripts/install-packages.sh clang libclang-rt-14-dev

#==== Build
source scripts/ccache-env.sh
build=build-monkey-$kind
if [ "$kind" = asan ]; then
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
    stall=${MONKEY_STALL_MS:-5000}
    blockStall=${MONKEY_BLOCK_STALL_MS:-300}
    hang=120
else
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    stall=${MONKEY_STALL_MS:-15000}
    blockStall=${MONKEY_BLOCK_STALL_MS:-1500}
    hang=300
fi
configure=(-S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
           -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${ccache_launcher[@]}"
           -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
           -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
           -DMORVEL_BUILD_BENCHMARKS=OFF -DMORVEL_CHECK_LOCK_ORDER=ON)
# Configured only when new or asked otherwise: every configure rewrites JUCE's list of
# embedded files, which regenerates the binary data and relinks everything after it. The
# build itself configures again when a CMake file changed.
stamp=$build/monkey-configure-args
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${configure[*]}" ]; then
    cmake "${configure[@]}" >/dev/null
    printf '%s' "${configure[*]}" > "$stamp"
fi
cmake --build "$build" -j"${MONKEY_JOBS:-3}" --target editor_monkey

#==== Run
# Leaks are findings; UndefinedBehaviorSanitizer reports go on with a stack; SIGABRT (a
# lock-order breach aborts) prints the stack.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:handle_abort=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=0}"
# ThreadSanitizer reports every race once and goes on; the known reports inside JUCE are
# suppressed as for scripts/tsan.sh.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0 second_deadlock_stack=1 history_size=4 handle_abort=1 suppressions=$PWD/scripts/tsan-suppressions.txt}"
# Without address-space randomisation where allowed: this TSan runtime cannot map its shadow
# memory under the larger randomisation of some kernels.
launch=()
[ "$kind" = tsan ] && setarch "$(uname -m)" -R true 2>/dev/null && launch=(setarch "$(uname -m)" -R)
[ -n "${MONKEY_CPUS:-}" ] && launch+=(taskset -c "$MONKEY_CPUS")

log=$build/monkey-$seed.log
echo "monkey: $kind, $seconds s, seed $seed (log: $log)"
status=0
"${launch[@]}" "$build/tests/tools/monkey/editor_monkey" --seconds "$seconds" --seed "$seed" \
    --out "$build/findings-$seed" --stall-ms "$stall" --block-stall-ms "$blockStall" --hang-seconds "$hang" 2>&1 | tee "$log" \
    || status=${PIPESTATUS[0]}

#==== Sanitizer reports (the monkey's own findings are in its summary above)
reports=$(grep -cE '^(WARNING: ThreadSanitizer|==[0-9]+==ERROR: (AddressSanitizer|LeakSanitizer)|lock order breach)|runtime error:' "$log" || true)
echo "sanitizer reports: $reports"
grep -E '^SUMMARY: |^lock order breach|runtime error:' "$log" | sort | uniq -c | sort -rn || true
echo "monkey exit code: $status"
if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
    echo "monkey: failed (exit code $status, $reports sanitizer reports); the log: $log" >&2
    exit 1
fi
