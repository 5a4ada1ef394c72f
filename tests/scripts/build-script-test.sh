#!/usr/bin/env bash
# build.sh against a stand-in cmake (stand-in-machine.sh): with ccache it configures with the
# cache as the compiler launcher; without it (purged since build/ was configured) it configures
# with none and builds; where cmake fails, its last line names the command that failed.
set -euo pipefail
source_clone=$1
[[ $source_clone == /* ]] || source_clone=$PWD/$source_clone
here=${0%/*}
[ "$here" != "$0" ] || here=.
source "$here/stand-in-machine.sh"
trap 'rm -rf "$machine"' EXIT
mkdir -p "$machine/clone/scripts"
cp "$source_clone"/scripts/{build,strict,ccache-env}.sh "$machine/clone/scripts/"
# cmake notes its arguments; with $machine/cmake-fails, the build step fails.
stand_in cmake 'echo "cmake $*" >> "$m/log"; [ "$1" != --build ] || [ ! -e "$m/cmake-fails" ] || { echo "ninja: build stopped: subcommand failed." >&2; exit 1; }'
run() { # the output; the exit code in $code, what cmake noted in $log
    : > "$machine/log"
    code=0
    output=$(cd / && PATH=$bin HOME=$machine/home MORVEL_JOBS=2 exec "$bin/bash" "$machine/clone/scripts/build.sh" 2>&1) || code=$?
    log=$(<"$machine/log")
}
configure="cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release"

run
[ "$code" -eq 0 ] && [ "${log%%$'\n'*}" = "$configure -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=" ] && [[ $'\n'$log == *$'\n'"cmake --build build -j2"* ]] \
    || fail "without ccache: exit $code, $log
$output"
stand_in ccache 'exit 0'
run
[ "$code" -eq 0 ] && [ "${log%%$'\n'*}" = "$configure -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache" ] \
    || fail "with ccache: exit $code, $log
$output"
: > "$machine/cmake-fails"
run
# The line of build.sh that builds, as the stop names it.
mapfile -t lines < "$source_clone/scripts/build.sh"
for ((line = 1; line <= ${#lines[@]}; line++)); do [[ ${lines[line - 1]} != "cmake --build"* ]] || break; done
[ "$code" -eq 1 ] && [ "${output##*$'\n'}" = "build.sh stopped: this failed with exit code 1 (scripts/build.sh, line $line): cmake --build build -j\"\$jobs\" \${MORVEL_TARGETS:+--target \$MORVEL_TARGETS}" ] \
    || fail "a failing build: exit $code, $output"
exit $status
