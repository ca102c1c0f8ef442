#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite: once as a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Installation: cmake --install, the examples against the installed tree, the
# man page, and the .deb installed and removed again.
./scripts/install-check.sh build

# Reliability: every reply parser and the command line fuzzed for 10 s each
# (two targets at a time), static analysis of the library and the tool, and
# the tool's integration tests with every start of the tool under valgrind
# memcheck, on the build above.
FUZZ_PARALLEL=2 ./scripts/fuzz.sh 10
./scripts/static-analysis.sh
VALGRIND_BUILD_DIR=build ./scripts/valgrind-check.sh
