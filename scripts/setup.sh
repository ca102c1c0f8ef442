#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail

packages=(build-essential cmake pkg-config googletest libgtest-dev
          python3 python3-pymodbus python3-serial socat libssl-dev openssl
          libmodbus-dev clang libclang-rt-14-dev clang-tidy clang-format cppcheck valgrind strace
          dpkg-dev debhelper libssl-dev file groff-base man-db
          doxygen lintian libx11-dev)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

"${sudo_cmd[@]}" apt-get update -qq
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
