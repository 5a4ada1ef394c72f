#!/usr/bin/env bash
# Coverage-guided fuzzing of the loaders: builds the libFuzzer targets with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer and the lock-order checks in build-fuzz/ and
# runs each for a while (a lock-order breach aborts: a crash to the fuzzer).
#
#   scripts/fuzz.sh SECONDS [TARGET...]     targets: state formula wavefile midi version preset archive
#                                           shape formulaeditor folderlist presetextreme shapeeditor
#                                           (default all)
#
# Environment:
#   FUZZ_JOBS=N        run up to N targets at once (default 1: in turn). Each target uses about
#                      one core, the state and midi ones more (tables are band-limited by threads).
#   FUZZ_KEEP_GOING=1  go on after a finding (libFuzzer's fork mode) to collect several.
#   FUZZ_CPUS=LIST     keep every fuzzer on these CPUs (taskset syntax, e.g. 5-7): the state and
#                      midi targets' background threads then share them too.
#   FUZZ_BUILD_ONLY=1  build the targets and stop.
#
# The corpus grows in build-fuzz/corpus/<target> (the committed seeds and regressions are read
# too, never written); crashes, timeouts, leaks and out-of-memory inputs are kept in
# build-fuzz/artifacts/<target>, the logs in build-fuzz/logs. A finding that shows a fault
# worth keeping becomes a file in tests/fuzz/regressions/<target>/, which CI replays.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."

all_targets=(state formula wavefile midi version preset archive shape formulaeditor folderlist presetextreme shapeeditor)
usage() { echo "usage: $0 SECONDS [${all_targets[*]}]" >&2; exit 2; }

[ $# -ge 1 ] || usage
seconds=$1
shift
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
    [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target: $t" >&2; usage; }
done

# Per target: longest input, seconds one input may take, memory limit in MB. The state, midi,
# editor file and sound targets render with a whole processor (the first input also builds it),
# so they get more time; the formula editor's inputs also compute a whole formula table (the
# formula's cost cap bounds it, not its length; its length cap lies within max_len). A single
# allocation above the memory limit counts as a finding as well.
max_len() {
    case $1 in
        state|preset) echo 32768 ;; formula) echo 4096 ;; wavefile) echo 16384 ;; midi) echo 2048 ;; version) echo 4096 ;;
        archive) echo 65536 ;; shape) echo 16384 ;; formulaeditor) echo 4608 ;; folderlist) echo 4096 ;;
        presetextreme) echo 2048 ;; shapeeditor) echo 16896 ;;
    esac
}
timeout_for() {
    case $1 in
        state|midi|preset|archive|shape|folderlist|presetextreme|shapeeditor) echo 20 ;; formulaeditor) echo 60 ;; *) echo 5 ;;
    esac
}
rss_limit_mb=2048

#==== Tools
bash scripts/install-packages.sh
bash scripts/install-packages.sh clang libclang-rt-14-dev

#==== Build
source scripts/ccache-env.sh
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
coverage="-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=$PWD/tests/fuzz/coverage-ignorelist.txt"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${ccache_launcher[@]}" \
      -DCMAKE_C_FLAGS="$sanitizers $coverage" -DCMAKE_CXX_FLAGS="$sanitizers $coverage" \
      -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
      -DMORVEL_BUILD_FUZZERS=ON -DMORVEL_BUILD_BENCHMARKS=OFF -DMORVEL_CHECK_LOCK_ORDER=ON >/dev/null
build_jobs=${FUZZ_BUILD_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
cmake --build build-fuzz -j"$build_jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")
[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

#==== Run
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p build-fuzz/logs
# The targets' temporary folders; a run that crashes cannot remove its own.
export TMPDIR=$PWD/build-fuzz/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

root=$PWD
run_target() {
    local t=$1
    local corpus=$root/build-fuzz/corpus/$t artifacts=$root/build-fuzz/artifacts/$t
    mkdir -p "$corpus" "$artifacts"
    local inputs=("$corpus")
    for d in "$root/tests/fuzz/seeds/$t" "$root/tests/fuzz/regressions/$t"; do
        [ -d "$d" ] && inputs+=("$d")
    done
    local mode=()
    [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && mode=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    # Each run's own working folder: libFuzzer writes fuzz-N.log files there in fork mode.
    local work=$root/build-fuzz/work/$t
    mkdir -p "$work"
    local pin=()
    [ -n "${FUZZ_CPUS:-}" ] && pin=(taskset -c "$FUZZ_CPUS")
    ( cd "$work" && "${pin[@]}" "$root/build-fuzz/tests/fuzz/fuzz_$t" "${mode[@]}" \
        -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout="$(timeout_for "$t")" \
        -rss_limit_mb="$rss_limit_mb" -malloc_limit_mb="$rss_limit_mb" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "${inputs[@]}" ) >"$root/build-fuzz/logs/$t.log" 2>&1 || true
}

started=$(date +%s)
jobs_max=${FUZZ_JOBS:-1}
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do
        wait -n || true
    done
    echo "fuzzing $t for $seconds s (log: build-fuzz/logs/$t.log)"
    run_target "$t" &
done
wait
rm -rf "$TMPDIR"

#==== Summary: executions and coverage of each run, and what it found
found=0
echo
printf '%-13s %12s %8s %8s  %s\n' target executions cov ft findings
for t in "${targets[@]}"; do
    log=build-fuzz/logs/$t.log
    line=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
    execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$line")
    if stat=$(grep -E '^stat::number_of_executed_units:' "$log" | tail -1); then
        execs=${stat##*: }
    fi
    cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$line")
    ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$line")
    new=$(find "build-fuzz/artifacts/$t" -type f -newermt "@$started" | sort)
    count=$(grep -c . <<<"$new" || true)
    found=$((found + count))
    printf '%-13s %12s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$count"
    [ -n "$new" ] && sed 's/^/    /' <<<"$new"
done
[ "$found" -eq 0 ]
