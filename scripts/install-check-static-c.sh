#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a C-only CMake project (tests/install/cstatic) against the
# kelvane::master_static target of an installed kelvane and runs it: the
# archive must link without a C++ compiler in the project, and the program
# must not need the shared library.
#
# Usage: scripts/install-check-static-c.sh PREFIX
# PREFIX is an installation of kelvane (cmake --install ... --prefix PREFIX).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "install-check-static-c: $*" >&2; exit 1; }
[ $# -eq 1 ] || fail "usage: $0 PREFIX"
prefix=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-static-c.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S tests/install/cstatic -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/log" 2>&1 || fail "configure failed: $(cat "$work/log")"
cmake --build "$work/build" >"$work/log" 2>&1 || fail "kelvane::master_static does not link from C: $(cat "$work/log")"
program=$work/build/static_c_consumer
if grep -q 'NEEDED.*libkelvane' <<<"$(objdump -p "$program")"; then
  fail "the C program linked with kelvane::master_static needs the shared library"
fi
output=$("$program") || fail "the C program failed: $output"
echo "    $output"
