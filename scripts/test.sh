#!/usr/bin/env bash
# Builds everything, the tests and benchmarks included, and runs the whole test suite. In
# the build/ that scripts/setup.sh made, what that built is reused. First, through sudo as the
# set-up does (scripts/install-packages.sh --tests), it installs the packages that only the
# tests need and generates the de_DE.UTF-8 locale, and notes both in the record that
# scripts/uninstall.sh reads. Like the set-up, it runs only as the user who owns the clone.
# MORVEL_JOBS as for scripts/build.sh, and as many tests run at once.
# MORVEL_BUILD_BENCHMARKS=OFF leaves the benchmarks out; unset it means ON here, not what
# build/ was configured with.
source "$(dirname "${BASH_SOURCE[0]}")/strict.sh"
cd "$(dirname "$0")/.."
clone=$(pwd -P)
source scripts/record.sh
source scripts/clone-owner.sh
require_clone_owner "the tests" "nothing was installed or built"
require_own_files "nothing was installed or built"
bash scripts/install-packages.sh --tests
MORVEL_BUILD_TESTS=ON MORVEL_BUILD_BENCHMARKS=${MORVEL_BUILD_BENCHMARKS:-ON} MORVEL_TARGETS='' bash scripts/build.sh
ctest --test-dir build --output-on-failure --no-tests=error -j"${MORVEL_JOBS:-$(nproc)}"
