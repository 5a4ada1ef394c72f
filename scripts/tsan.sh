#!/usr/bin/env bash
# Builds the threaded test executables with ThreadSanitizer (clang) and the lock-order checks
# (services/RankedLock.h) in build-tsan/ and runs them; any report or breach fails the run.
#
#   scripts/tsan.sh [EXECUTABLE...]    default: the executables listed below
#
# TSAN_JOBS=N runs N tests at once (default 3). Known reports inside JUCE that are no fault of
# ours are suppressed by scripts/tsan-suppressions.txt, each entry explained there.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."

# Soak, processor frame, events and timer, parameters, wave-table store and band-limiting, state,
# version check, spline-to-wave worker, the built plug-ins in a host, and an editor with its
# timers beside host and audio threads.
executables=(soak_tests frame_tests services_tests parameter_tests wavetable_tests state_tests version_check_tests spline_tests host_tests
             window_thread_tests)
[ $# -gt 0 ] && executables=("$@")

bash scripts/install-packages.sh
bash scripts/install-packages.sh clang libclang-rt-14-dev

source scripts/ccache-env.sh
flags="-fsanitize=thread -fno-omit-frame-pointer"
# The runtime lives in the executables; a plug-in takes its symbols from the host that loads
# it, so the plug-ins' --no-undefined is lifted (the standard libraries come last on every
# link line, after the plug-in's own options).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${ccache_launcher[@]}" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
      -DCMAKE_CXX_STANDARD_LIBRARIES="-Wl,-z,undefs" \
      -DMORVEL_BUILD_BENCHMARKS=OFF -DMORVEL_CHECK_LOCK_ORDER=ON -DMORVEL_TEST_TIME_FACTOR=3 >/dev/null
jobs=${TSAN_JOBS:-3}
cmake --build build-tsan -j"$(( jobs > 4 ? 4 : jobs ))" --target "${executables[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 suppressions=$PWD/scripts/tsan-suppressions.txt"
log=build-tsan/tsan.log
status=0
# The chosen executables' tests, found by their commands (the tests carry no labels).
tests=()
for exe in "${executables[@]}"; do
    while IFS= read -r name; do tests+=("$name"); done < <(
        ctest --test-dir build-tsan -N -V 2>/dev/null | awk -v exe="/$exe " '
            /Test command:/ { cmd = $0 }
            /^ *Test *#[0-9]+:/ { if (index(cmd " ", exe) > 0) { sub(/^ *Test *#[0-9]+: */, ""); print } }')
done
[ ${#tests[@]} -gt 0 ] || { echo "no tests found for: ${executables[*]}" >&2; exit 1; }
printf '%s\n' "${tests[@]}" | sed 's/[][\\.*^$+?(){}|]/\\&/g; s/^/^/; s/$/$/' > build-tsan/tests.txt
# Without address-space randomisation where allowed: this TSan runtime cannot map its shadow
# memory under the larger randomisation of some kernels.
norandom=()
setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
"${norandom[@]}" ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
    -R "$(paste -sd'|' build-tsan/tests.txt)" >"$log" 2>&1 || status=$?

reports=$(grep -c 'WARNING: ThreadSanitizer' "$log" || true)
breaches=$(grep -c '^lock order breach' "$log" || true)
tail -n 5 "$log"
echo "ThreadSanitizer reports: $reports, lock order breaches: $breaches (full log: $log)"
if [ "$breaches" -gt 0 ]; then
    grep -A 20 '^lock order breach' "$log" | head -n 200
    exit 1
fi
if [ "$reports" -gt 0 ]; then
    grep -A 30 'WARNING: ThreadSanitizer' "$log" | head -n 200
    exit 1
fi
exit "$status"
