#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A first look at kelvane: builds the tool if needed, starts the pymodbus test
# slave on a free loopback port, reads, writes and polls it, and stops the
# slave again. Run from anywhere: scripts/demo.sh
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
python=/usr/bin/python3
kelvane="$root/build/kelvane"
work="$(mktemp -d)"
slave_pid=""

cleanup() {
  if [ -n "$slave_pid" ]; then
    kill "$slave_pid" 2>/dev/null || true
    wait "$slave_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

have_tools() {
  command -v cmake >/dev/null && command -v c++ >/dev/null &&
    "$python" -c 'import pymodbus' 2>/dev/null
}

if ! have_tools; then
  echo "Installing the packages the build and the demo need..."
  "$root/scripts/setup.sh"
fi

# The tool alone; the test suite is not needed for the demo.
if ! { cmake -S "$root" -B "$root/build" && cmake --build "$root/build" --target kelvane -j "$(nproc)"; } \
    >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "Building kelvane failed." >&2
  exit 1
fi

port_is_free() {
  "$python" - "$1" <<'PY' 2>/dev/null
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
PY
}

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port=5020
port_is_free "$port" || port="$(free_port)"

"$python" "$root/tests/support/pymodbus_slave.py" tcp "$port" >"$work/slave.out" 2>"$work/slave.err" &
slave_pid=$!
for _ in $(seq 100); do
  grep -q READY "$work/slave.out" && break
  kill -0 "$slave_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q READY "$work/slave.out"; then
  cat "$work/slave.err" >&2
  echo "The pymodbus slave did not start." >&2
  exit 1
fi

# Shows the command line, then runs it.
run() {
  echo "\$ kelvane $*"
  "$kelvane" "$@"
  echo
}

echo "A pymodbus slave serves MODBUS/TCP on 127.0.0.1 port $port."
echo
echo "# Four holding registers from reference 1, read once:"
run -p "$port" -1 -r 1 -c 4 127.0.0.1
echo "# Two floats kept high word first (-f) from reference 210:"
run -p "$port" -1 -t 4:float -f -r 210 -c 2 127.0.0.1
echo "# Three values written to references 501 to 503, then read back:"
run -p "$port" -r 501 127.0.0.1 1234 -5 0x7FFF
run -p "$port" -1 -r 501 -c 3 127.0.0.1
echo "# Polling every 500 ms, interrupted after about two seconds (as Ctrl-C would):"
echo "\$ kelvane -p $port -l 500 -t 0 -r 1 -c 4 127.0.0.1"
timeout -s INT 2.2 "$kelvane" -p "$port" -l 500 -t 0 -r 1 -c 4 127.0.0.1 || true
