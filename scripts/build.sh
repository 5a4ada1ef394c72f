#!/usr/bin/env bash
# Configures and builds everything (plug-ins, host, tests, benchmarks) into build/, or only
# the targets named in MORVEL_TARGETS (separated by blanks).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
      "${ccache_launcher[@]}" "$@"
cmake --build build -j"$(nproc)" ${MORVEL_TARGETS:+--target $MORVEL_TARGETS}
