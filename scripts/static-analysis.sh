#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Static analysis of the library and the tool (not the tests); any finding fails.
#   1. the compiler warnings of the build (-Wall -Wextra -Wconversion ...) as
#      errors, with g++ (clang's own warnings come with step 2); with
#      KELVANE_BUILD_LOG set, the log of a full build already made is checked instead;
#   2. clang-tidy with the checks of .clang-tidy, two files at a time;
#   3. cppcheck with the suppressions in .cppcheck-suppressions.
# Both analysers read the compile commands of build-tidy (configured with
# clang, tests off), so they see exactly the flags of the real build.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=2
status=0

echo "== compiler warnings"
if [ -n "${KELVANE_BUILD_LOG:-}" ]; then
  # The caller's full build already compiled everything; its log must hold no warning.
  if grep -E 'warning:' "$KELVANE_BUILD_LOG" >&2; then
    status=1
  fi
else
  cmake -S . -B build-warnings -DKELVANE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror >/dev/null
  if ! cmake --build build-warnings -j "$jobs" >build-warnings/build.log 2>&1; then
    grep -E 'warning|error' build-warnings/build.log >&2 || cat build-warnings/build.log >&2
    status=1
  fi
fi

echo "== clang-tidy"
cmake -S . -B build-tidy -DKELVANE_BUILD_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
sources=$(python3 -c 'import json,sys; print("\n".join(sorted(e["file"] for e in json.load(open(sys.argv[1])))))' \
  build-tidy/compile_commands.json)
tidy_log=build-tidy/clang-tidy.log
# --quiet drops the "N warnings generated" chatter; findings are errors (WarningsAsErrors).
if ! printf '%s\n' "$sources" | xargs -P "$jobs" -n 1 clang-tidy -p build-tidy --quiet >"$tidy_log" 2>&1 ||
  grep -qE '(warning|error):' "$tidy_log"; then
  grep -E '(warning|error):' "$tidy_log" >&2 || cat "$tidy_log" >&2
  status=1
fi

echo "== cppcheck"
if ! cppcheck --project=build-tidy/compile_commands.json --std=c++17 -j "$jobs" -q \
  --enable=warning,style,performance,portability --inline-suppr \
  --suppressions-list=.cppcheck-suppressions --error-exitcode=1 \
  --template='{file}:{line}: {severity} [{id}] {message}'; then
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "static analysis: clean"
else
  echo "static analysis: findings above" >&2
fi
exit $status
