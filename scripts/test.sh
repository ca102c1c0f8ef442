#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up the machine, builds, and runs the whole test suite: once as a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# the API reference check, the installation check, a short fuzzing run of
# every reply parser and the command line, static analysis, and the tool's
# integration tests under valgrind memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
phase() {
  echo "==== $1 (at $((SECONDS - started)) s)"
}

phase "setup"
./scripts/setup.sh

phase "format"
./scripts/check-format.sh

jobs=$(nproc)

phase "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs" 2>&1 | tee build/build.log
phase "tests"
ctest --test-dir build --output-on-failure -j "$jobs"

phase "build under ASan and UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
phase "tests under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# API reference: Doxygen over the public headers; an undocumented public
# member fails the run (on its own: cmake --build build --target docs).
phase "docs"
cmake --build build --target docs

# Installation: cmake --install, consumers, the examples and the README's
# snippets against the installed tree, the man pages, and the three Debian
# packages linted, installed, used and purged again.
phase "installation"
./scripts/install-check.sh build

# Reliability: every reply parser and the command line fuzzed briefly (two
# targets at a time), static analysis of the library and the tool (the
# compiler warnings taken from the full build above), and the tool's
# integration tests with every start of the tool under valgrind memcheck.
phase "fuzzing"
FUZZ_PARALLEL=2 ./scripts/fuzz.sh 15 ci
phase "static analysis"
KELVANE_BUILD_LOG=build/build.log ./scripts/static-analysis.sh
phase "valgrind"
VALGRIND_BUILD_DIR=build ./scripts/valgrind-check.sh
phase "all passed"
