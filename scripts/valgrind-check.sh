#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the tool's integration tests (app_tests, which start the built kelvane
# binary for every case) with every start of the tool under valgrind memcheck:
# no invalid access, no use of uninitialised values, no definite or indirect
# leak. Fails on any memcheck report or failing test.
#
#   scripts/valgrind-check.sh [GTEST_FILTER]
#
# memcheck makes every start of the tool take about a second, so the default
# is a selection that starts the tool on every path (parse errors, help,
# version, open failures, polls, writes, exceptions, time-outs, closed
# connections, interrupts, every IP protocol against a peer slave) and runs
# in about a minute; '*' runs all of app_tests (many minutes). Tests whose
# own time limits assume an uninstrumented tool are left out of the default.
#
# The tests run the binary the build put at <build dir>/kelvane; this script
# moves it aside for the run and puts a wrapper there that starts it under
# valgrind, so neither the tests nor the tool need to know. The binary is put
# back at the end. VALGRIND_BUILD_DIR=build reuses an existing build (CI).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VALGRIND_BUILD_DIR:-build-valgrind}
default_filter='CommandLine.RejectsWriteListsLongerThanTheirBuffer:CommandLine.VersionAnywherePrintsOnlyTheBanner'
default_filter+=':FakeSlave.TimeOutIsReportedOnce:FakeSlave.ClosedConnectionStopsContinuousPolling'
default_filter+=':FakeSlave.RefusedReadStopsContinuousPolling:FakeSlave.ContinuousPolling*'
default_filter+=':FakeSlave.UdpToASilentPortTimesOut:Polling.*:Summary.ComesBeforeTheOpenErrorInOneStream'
default_filter+=':Summary.UnresolvableHostCannotBeReached:Links/PeerSlaveTest.ExceptionResponseEndsASinglePoll/*'
default_filter+=':Links/PeerSlaveTest.FailedWriteIsReportedOnce/*'
filter=${1:-$default_filter}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j 2 --target kelvane app_tests >/dev/null

tool="$(pwd)/$build_dir/kelvane"
real="$tool.real"
logs="$(pwd)/$build_dir/memcheck"
# A rebuild replaces the wrapper with a fresh binary; take that one.
if ! head -c 2 "$tool" | grep -q '#!'; then
  mv -f "$tool" "$real"
fi
trap 'mv -f "$real" "$tool"' EXIT
rm -rf "$logs"
mkdir -p "$logs"
cat >"$tool" <<EOF
#!/bin/sh
exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \\
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \\
  --log-file="$logs/memcheck-%p.log" "$real" "\$@"
EOF
chmod +x "$tool"

test_status=0
"$build_dir/tests/app_tests" --gtest_filter="$filter" >"$logs/app_tests.log" 2>&1 || test_status=$?

runs=$(find "$logs" -name 'memcheck-*.log' | wc -l)
# Errors, leaks, and deaths by a signal other than the interrupts the tests send.
reports=$(grep -l -E 'ERROR SUMMARY: [1-9]|definitely lost: [1-9]|indirectly lost: [1-9]|default action of signal ([^2]|[0-9][0-9])' \
  "$logs"/memcheck-*.log 2>/dev/null || true)
echo "memcheck: $runs runs of the tool"
# A selection that no longer matches any test (a renamed test) must not pass quietly.
if [ "$runs" -eq 0 ]; then
  echo "memcheck: the tests started the tool not once (filter: $filter)" >&2
  exit 1
fi
if [ -n "$reports" ]; then
  for report in $reports; do
    echo "--- $report" >&2
    cat "$report" >&2
  done
  echo "memcheck: errors or leaks found" >&2
  exit 1
fi
if [ "$test_status" -ne 0 ]; then
  grep -E '^\[  FAILED  \]|Failure|Expected|Which is|actual' "$logs/app_tests.log" >&2 || true
  echo "app_tests failed under memcheck (log: $logs/app_tests.log)" >&2
  exit 1
fi
echo "memcheck: no errors, no leaks; app_tests passed"
