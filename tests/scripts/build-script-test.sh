#!/usr/bin/env bash
# build.sh against a stand-in cmake (stand-in-machine.sh): with ccache it configures with the
# cache as the compiler launcher; without it (purged since build/ was configured) it configures
# with none and builds; where cmake fails, its last line names the command that failed.
set -euo pipefail
source_clone=$(realpath "$1")
source "$(dirname "$0")/stand-in-machine.sh"
trap 'rm -rf "$machine"' EXIT
mkdir -p "$machine/clone/scripts"
cp "$source_clone"/scripts/{build,strict,ccache-env}.sh "$machine/clone/scripts/"
# cmake notes its arguments; with $machine/cmake-fails, the build step fails.
stand_in cmake 'echo "cmake $*" >> "$m/log"; [ "$1" != --build ] || [ ! -e "$m/cmake-fails" ] || { echo "ninja: build stopped: subcommand failed." >&2; exit 1; }'
run() {
    : > "$machine/log"
    code=0
    output=$(cd / && PATH=$bin HOME=$machine/home MORVEL_JOBS=2 "$bin/bash" "$machine/clone/scripts/build.sh" 2>&1) || code=$?
}
configure="cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release"

run
[ "$code" -eq 0 ] && [ "$(head -n 1 "$machine/log")" = "$configure -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=" ] && grep -q "^cmake --build build -j2" "$machine/log" \
    || fail "without ccache: exit $code, $(cat "$machine/log")
$output"
stand_in ccache 'exit 0'
run
[ "$code" -eq 0 ] && [ "$(head -n 1 "$machine/log")" = "$configure -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache" ] \
    || fail "with ccache: exit $code, $(cat "$machine/log")
$output"
touch "$machine/cmake-fails"
run
[ "$code" -eq 1 ] && [ "$(tail -n 1 <<<"$output")" = "build.sh stopped: this failed with exit code 1 (scripts/build.sh, line $(grep -n '^cmake --build' "$source_clone/scripts/build.sh" | cut -d: -f1)): cmake --build build -j\"\$jobs\" \${MORVEL_TARGETS:+--target \$MORVEL_TARGETS}" ] \
    || fail "a failing build: exit $code, $output"
exit $status
