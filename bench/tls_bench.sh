#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# MODBUS/TCP Security against plain MODBUS/TCP, on kelvane's library, both
# against one C slave (tls_slave.c, OpenSSL) on loopback, pinned to CPU 0:
#   - TLS polls per second / plain polls per second (FC3, 10 registers)
#   - system calls per TLS transaction and per plain one (strace)
#   - reconnect with session resumption / reconnect with a full handshake
#     (closeLink, openHost, one poll; medians, the two kinds alternating
#     against the same slave, which issues tickets after either)
#
#   bench/tls_bench.sh [-r ROUNDS] [-s SECONDS] [-b BUILD_DIR]
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")
build=$root/build-tls-bench
rounds=5
secs=1.5
while getopts "r:s:b:" opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    s) secs=$OPTARG ;;
    b) build=$OPTARG ;;
    *) echo "usage: $0 [-r ROUNDS] [-s SECONDS] [-b BUILD_DIR]" >&2; exit 2 ;;
  esac
done

for tool in cmake strace taskset openssl; do
  command -v "$tool" >/dev/null || { echo "tls_bench.sh: $tool is needed" >&2; exit 1; }
done

echo "Building in $build ..." >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF -DKELVANE_INSTALL=OFF >/dev/null
cmake --build "$build" --target kelvane_master -j 2 >/dev/null
g++ -std=c++17 -O2 -I"$root" "$bench/tlsbench.cpp" "$build/libkelvane-master.a" -o "$build/tlsbench"
gcc -std=c99 -O2 -D_POSIX_C_SOURCE=200809L "$bench/tls_slave.c" -lssl -lcrypto -o "$build/tls_slave"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
sh "$root/tests/support/make_tls_certs.sh" "$work/certs"
c=$work/certs

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_slave PORT [ARGS...]: one slave pinned to CPU 0, READY awaited.
start_slave() {
  local port=$1; shift
  taskset -c 0 "$build/tls_slave" "$port" "$@" >"$work/slave-$port.out" &
  pids+=($!)
  for _ in $(seq 100); do grep -q READY "$work/slave-$port.out" 2>/dev/null && return; sleep 0.05; done
  echo "tls_bench.sh: slave on $port did not start" >&2; exit 1
}

plain=$(free_port); start_slave "$plain"
tls=$(free_port); start_slave "$tls" "$c/slave.pem" "$c/slave.key" "$c/ca.pem"
files=("$c/ca.pem" "$c/master.pem" "$c/master.key")
client() { taskset -c 0 "$build/tlsbench" "$@"; }

echo "round plain_polls_s tls_polls_s ratio resumed_ms full_ms ratio"
ratios=()
reconnect_ratios=()
for r in $(seq "$rounds"); do
  p=$(client polls "$plain" "$secs")
  t=$(client polls "$tls" "$secs" "${files[@]}")
  read -r resumed fullms < <(client reconnect "$tls" 50 "${files[@]}")
  ratio=$(awk -v a="$t" -v b="$p" 'BEGIN{printf "%.3f", a/b}')
  rratio=$(awk -v a="$resumed" -v b="$fullms" 'BEGIN{printf "%.3f", a/b}')
  ratios+=("$ratio"); reconnect_ratios+=("$rratio")
  echo "$r $p $t $ratio $resumed $fullms $rratio"
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

# System calls of N transactions, less those of the run's set-up (N = 0 would
# measure that set-up alone; a short run stands for it so both make one connection).
syscalls() {
  strace -f -c -o "$work/strace.txt" "$build/tlsbench" count "$@" >/dev/null
  awk '/^-+/{n++} n==1 && $0 !~ /^-/ {s+=$4} END{print s}' "$work/strace.txt"
}
per_transaction() {
  local port=$1; shift
  local few many
  few=$(syscalls "$port" 100 "$@")
  many=$(syscalls "$port" 2100 "$@")
  awk -v a="$many" -v b="$few" 'BEGIN{printf "%.2f", (a-b)/2000}'
}

echo
echo "TLS polls/s / plain MODBUS/TCP polls/s (median): $(median "${ratios[@]}")"
echo "System calls per TLS transaction: $(per_transaction "$tls" "${files[@]}")"
echo "System calls per plain MODBUS/TCP transaction: $(per_transaction "$plain")"
echo "Reconnect with resumption / with a full handshake (median): $(median "${reconnect_ratios[@]}")"
