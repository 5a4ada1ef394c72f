#!/usr/bin/env bash
# Configures and builds everything (plug-ins, host, tests, benchmarks) into build/, or only
# the targets named in MORVEL_TARGETS (separated by blanks).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_SLOPPINESS=time_macros
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
cmake --build build -j"$(nproc)" ${MORVEL_TARGETS:+--target $MORVEL_TARGETS}
