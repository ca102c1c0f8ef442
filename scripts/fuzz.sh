#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets (fuzz/, clang with libFuzzer, ASan and UBSan) and
# runs each one for a number of seconds on its seed corpus, printing the
# executions, executions per second and findings per target. Exits non-zero
# when any target found something; the inputs that broke it are kept in the
# build directory.
#
#   scripts/fuzz.sh [SECONDS] [TARGET|GROUP...]      (default: 10 s, every target)
#
# Groups: inprocess (the codecs, the engine and the IP exchange over an
# in-memory link, no sockets or threads), endtoend (the transports and the
# engine over loopback sockets and pseudo-terminals, some hundred times
# slower), ci (inprocess and
# the command line: the test run's choice), all.
#
# FUZZ_PARALLEL=2 runs two targets at a time (one process each); leave it at
# 1 while others build on the machine. FUZZ_BUILD_DIR picks the build dir.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
[ $# -gt 0 ] && shift
inprocess_targets=(rtu_codec ascii_codec mbap_codec engine_scripted ip_exchange)
endtoend_targets=(tcp udp rtu_over_tcp ascii_over_tcp serial_rtu serial_ascii elam engine)
targets=()
for name in "${@:-all}"; do
  case $name in
    inprocess) targets+=("${inprocess_targets[@]}") ;;
    endtoend) targets+=("${endtoend_targets[@]}") ;;
    ci) targets+=("${inprocess_targets[@]}" command_line) ;;
    all) targets+=("${inprocess_targets[@]}" "${endtoend_targets[@]}" command_line) ;;
    *) targets+=("$name") ;;
  esac
done
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
parallel=${FUZZ_PARALLEL:-1}

cmake -S fuzz -B "$build_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# Only what is run gets built; an unknown name fails here.
build_targets=()
for target in "${targets[@]}"; do
  build_targets+=("fuzz_$target")
done
if ! cmake --build "$build_dir" -j 2 --target "${build_targets[@]}" >"$build_dir/build.log" 2>&1; then
  echo "fuzz build failed (unknown target among: ${targets[*]}?); see $build_dir/build.log" >&2
  exit 2
fi

findings_dir="$build_dir/findings"
logs_dir="$build_dir/logs"
mkdir -p "$findings_dir" "$logs_dir"

run_target() {
  local target=$1
  # Inputs found by earlier runs in this build directory are kept and go on.
  local work="$build_dir/work/$target"
  mkdir -p "$work"
  rm -f "$findings_dir/$target-"*
  # New inputs go to the scratch directory; the kept corpus is only read.
  "$build_dir/fuzz_$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings_dir/$target-" \
    "$work" "fuzz/corpus/$target" >"$logs_dir/$target.log" 2>&1 || true
}

running=0
for target in "${targets[@]}"; do
  if [ ! -x "$build_dir/fuzz_$target" ]; then
    echo "no such fuzz target: $target" >&2
    exit 2
  fi
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
printf '%-16s %12s %10s %9s\n' target executions exec/s findings
for target in "${targets[@]}"; do
  log="$logs_dir/$target.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(find "$findings_dir" -name "$target-*" -type f | wc -l)
  # A target that died without writing an artifact (or never started) is a finding too.
  if [ -z "$executions" ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY: )' "$log"; then
    found=$((found > 0 ? found : 1))
  fi
  printf '%-16s %12s %10s %9s\n' "$target" "${executions:-?}" "${rate:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    status=1
    echo "  see $log and $findings_dir/$target-*" >&2
  fi
done
exit $status
