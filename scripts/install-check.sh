#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that kelvane installs and fits in, as a user would meet it:
#   1. cmake --install into a temporary prefix, and the installed layout;
#   2. every installed header compiles on its own (the flat one also as C);
#   3. both examples built against the INSTALLED tree, with find_package (the
#      C++ one also with the static library) and with pkg-config, and run
#      against a pymodbus slave on a loopback port;
#   4. the man page renders;
#   5. the .deb from cpack: dpkg -i, the installed tool and library, dpkg -r,
#      and nothing left behind (needs root or password-less sudo).
#
# Usage: scripts/install-check.sh [BUILD_DIR]
# With BUILD_DIR, an already configured build is reused (scripts/test.sh passes
# its own); without, a fresh Release build is made in the temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-install-check.XXXXXX")
prefix=$work/prefix
slave_pid=""
package_installed_here=0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo -n)
fi

cleanup() {
  local status=$?
  if [ -n "$slave_pid" ]; then
    kill "$slave_pid" 2>/dev/null || true
    wait "$slave_pid" 2>/dev/null || true
  fi
  if [ "$package_installed_here" -eq 1 ]; then
    "${sudo_cmd[@]}" dpkg -r kelvane >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    echo "install-check: FAILED" >&2
  fi
}
trap cleanup EXIT

step() { echo "==> $* [${SECONDS}s]"; }
fail() { echo "install-check: $*" >&2; exit 1; }

jobs=$(nproc)
[ "$jobs" -gt 2 ] || jobs=2

# ---- Build and install into a temporary prefix ----------------------------
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
  step "Reusing build $build"
  cmake --build "$build" -j "$jobs" --target kelvane kelvane_master kelvane_master_shared kelvane_man >/dev/null
else
  build=$work/build
  step "Configuring and building in $build"
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
fi

step "cmake --install to $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

pc_file=$(find "$prefix" -name kelvane.pc -print -quit)
[ -n "$pc_file" ] || fail "kelvane.pc not installed"
libdir=$(dirname "$(dirname "$pc_file")")
for f in "$prefix/bin/kelvane" \
         "$libdir/libkelvane-master.a" \
         "$libdir/libkelvane-master.so" \
         "$libdir/libkelvane-master.so.1" \
         "$libdir/libkelvane-master.so.1.0.0" \
         "$libdir/cmake/kelvane/kelvaneConfig.cmake" \
         "$libdir/cmake/kelvane/kelvaneConfigVersion.cmake" \
         "$prefix/include/kelvane/ip/MbusTcpMasterProtocol.h" \
         "$prefix/include/kelvane/flat/MbusMasterFlat.h" \
         "$prefix/include/kelvane/util/Deadline.h"; do
  [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
man_page=$(find "$prefix/share/man/man1" -name 'kelvane.1*' -print -quit)
[ -n "$man_page" ] || fail "man page not installed"
[ ! -e "$prefix/include/kelvane/app" ] || fail "application headers were installed"
private=$(find "$prefix/include" -name '*FrameCodec.h' -o -name 'MbapCodec.h')
[ -z "$private" ] || fail "private headers were installed: $private"
grep -q 'SONAME *libkelvane-master.so.1$' <<<"$(objdump -p "$libdir/libkelvane-master.so.1.0.0")" \
  || fail "wrong soname"

# ---- Installed headers -----------------------------------------------------
step "Compiling each installed header on its own"
include_flags=(-I"$prefix/include")
while IFS= read -r header; do
  relative=${header#"$prefix/include/"}
  echo "#include <$relative>" | g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only "${include_flags[@]}" -x c++ - \
    || fail "$relative does not compile on its own"
done < <(find "$prefix/include/kelvane" -name '*.h' | sort)
echo "#include <kelvane/flat/MbusMasterFlat.h>" \
  | gcc -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only "${include_flags[@]}" -x c - \
  || fail "the flat interface header does not compile as C"

# ---- Examples against the installed tree ----------------------------------
step "Building the examples with find_package(kelvane)"
for lang in cpp c; do
  cmake -S "$source_dir/examples/$lang" -B "$work/cmake-$lang" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
  cmake --build "$work/cmake-$lang" >/dev/null
done

cmake -S "$source_dir/examples/cpp" -B "$work/cmake-static" -DCMAKE_PREFIX_PATH="$prefix" -DLINK_STATIC=ON \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/cmake-static" >/dev/null
if grep -q 'NEEDED.*libkelvane' <<<"$(objdump -p "$work/cmake-static/read_registers")"; then
  fail "the example linked with kelvane::master_static needs the shared library"
fi

step "Building the examples with pkg-config"
cp -r "$source_dir/examples" "$work/examples"
for lang in cpp c; do
  PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$work/examples/$lang" >/dev/null
done
[ "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion kelvane)" = "1.0.0" ] \
  || fail "pkg-config reports the wrong version"

examples=("$work/cmake-cpp/read_registers" "$work/cmake-c/read_registers" "$work/cmake-static/read_registers"
          "$work/examples/cpp/read_registers" "$work/examples/c/read_registers")

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

step "Running the examples without a slave"
closed_port=$(free_port)
for example in "${examples[@]}"; do
  set +e
  output=$("$example" 127.0.0.1 "$closed_port" 2>&1)
  status=$?
  set -e
  [ "$status" -eq 1 ] || fail "$example: exit status $status without a slave"
  grep -q "kelvane master library" <<<"$output" || fail "$example did not start: $output"
  grep -q "Network connection error" <<<"$output" || fail "$example: unexpected output: $output"
done

step "Running the examples and the installed tool against a pymodbus slave"
port=$(free_port)
/usr/bin/python3 "$source_dir/tests/support/pymodbus_slave.py" tcp "$port" >"$work/slave.out" 2>&1 &
slave_pid=$!
for _ in $(seq 100); do
  grep -q READY "$work/slave.out" 2>/dev/null && break
  kill -0 "$slave_pid" 2>/dev/null || fail "pymodbus slave did not start: $(cat "$work/slave.out")"
  sleep 0.1
done
grep -q READY "$work/slave.out" || fail "pymodbus slave not ready"
expected=$'[1]: 4660\n[2]: -1\n[3]: 171\n[4]: 100'
for example in "${examples[@]}"; do
  output=$("$example" 127.0.0.1 "$port" 1 4) || fail "$example failed: $output"
  [ "$(tail -n 4 <<<"$output")" = "$expected" ] || fail "$example read wrong values: $output"
done
output=$("$prefix/bin/kelvane" -1 -p "$port" -r 1 -c 4 127.0.0.1) || fail "installed kelvane failed: $output"
[ "$(tail -n 4 <<<"$output")" = "$expected" ] || fail "installed kelvane read wrong values: $output"
kill "$slave_pid" 2>/dev/null || true
wait "$slave_pid" 2>/dev/null || true
slave_pid=""

# ---- Man page --------------------------------------------------------------
step "Rendering the man page"
groff -man -Tutf8 -ww -z "$source_dir/man/kelvane.1" 2>"$work/groff.err"
[ ! -s "$work/groff.err" ] || fail "groff warnings: $(cat "$work/groff.err")"
MANWIDTH=80 man -l "$man_page" >"$work/kelvane.txt" 2>/dev/null || fail "man -l failed"
grep -Eq "kelvane +- +command-line Modbus master" "$work/kelvane.txt" || fail "man page did not render"
MANWIDTH=80 man -M "$prefix/share/man" kelvane >/dev/null 2>&1 || fail "man does not find the installed page"

# ---- Debian package --------------------------------------------------------
step "Building the .deb with cpack"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) \
  || fail "cpack failed: $(cat "$work/cpack.log"; tail -n 30 "$work"/package/_CPack_Packages/*/DEB/PreinstallOutput.log 2>/dev/null)"
deb=$(find "$work/package" -maxdepth 1 -name 'kelvane_*.deb' -print -quit)
[ -n "$deb" ] || fail "no .deb produced"
echo "    $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -c "$deb" >"$work/deb.contents"
for f in ./usr/bin/kelvane ./usr/include/kelvane/flat/MbusMasterFlat.h ./usr/share/man/man1/kelvane.1.gz \
         ./usr/lib/pkgconfig/kelvane.pc ./usr/lib/cmake/kelvane/kelvaneConfig.cmake; do
  grep -q " $f\$" "$work/deb.contents" || fail "$f missing from the package"
done
grep -q 'libkelvane-master.so.1 -> ' "$work/deb.contents" || fail "soname link missing from the package"
grep -q 'libc6' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "package has no libc6 dependency"

can_install=1
if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
  can_install=0
  echo "    not root and no password-less sudo: skipping dpkg -i / dpkg -r"
elif grep -q 'ok installed' <<<"$(dpkg-query -W -f='${Status}' kelvane 2>/dev/null)"; then
  can_install=0
  echo "    a kelvane package is already installed here: leaving it alone, skipping dpkg -i / dpkg -r"
fi

if [ "$can_install" -eq 1 ]; then
  step "dpkg -i"
  package_installed_here=1
  "${sudo_cmd[@]}" dpkg -i "$deb" >/dev/null
  mapfile -t package_files < <(dpkg -L kelvane)
  version_output=$(/usr/bin/kelvane --version || true)
  grep -q "1.0.0" <<<"$version_output" || fail "installed kelvane --version: $version_output"
  echo "    $(head -n 1 <<<"$version_output")"
  grep -q 'libkelvane-master.so.1 ' <<<"$(ldconfig -p)" || fail "libkelvane-master.so.1 not in the linker cache"
  [ "$(pkg-config --modversion kelvane)" = "1.0.0" ] || fail "pkg-config does not find the installed kelvane.pc"
  man -w kelvane >/dev/null 2>&1 || fail "man does not find kelvane(1)"
  cmake -S "$source_dir/examples/c" -B "$work/system-c" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
  cmake --build "$work/system-c" >/dev/null
  set +e
  output=$("$work/system-c/read_registers" 127.0.0.1 "$closed_port" 2>&1)
  set -e
  grep -q "kelvane master library" <<<"$output" || fail "example against the system install did not run: $output"

  step "dpkg -r"
  "${sudo_cmd[@]}" dpkg -r kelvane >/dev/null
  package_installed_here=0
  if grep -q 'ok installed' <<<"$(dpkg-query -W -f='${Status}' kelvane 2>/dev/null)"; then
    fail "kelvane still installed"
  fi
  for f in "${package_files[@]}"; do
    if [ -e "$f" ] && [ ! -d "$f" ]; then
      fail "left behind after dpkg -r: $f"
    fi
  done
  for d in /usr/include/kelvane /usr/lib/cmake/kelvane; do
    [ ! -e "$d" ] || fail "left behind after dpkg -r: $d"
  done
  if grep -q 'libkelvane-master' <<<"$(ldconfig -p)"; then
    fail "libkelvane-master still in the linker cache"
  fi
fi

step "install-check passed"
