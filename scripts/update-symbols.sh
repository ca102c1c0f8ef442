#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The dynamic symbols libkelvane-master.so exports are listed, one a line, in
# cmake/kelvane-master.symbols, so that every change of the ABI shows up as a
# change of that file.
#
#   scripts/update-symbols.sh [LIBRARY]          rewrites the list from the library
#   scripts/update-symbols.sh --check [LIBRARY]  fails, showing the difference,
#                                                when the library's exports differ
#
# LIBRARY defaults to build/libkelvane-master.so. A line is the mangled name with
# its version node, then the demangled name. The list is that of x86-64: where
# size_t or int64_t is another type (32-bit systems), mangled names differ.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
library=${1:-build/libkelvane-master.so}
list=cmake/kelvane-master.symbols
[ -f "$library" ] || { echo "update-symbols: no library at $library" >&2; exit 2; }

exported() {
  local symbols
  symbols=$(nm -D --defined-only "$library" | awk '$2 != "A" { sub(/@@?/, "@", $3); print $3 }' | LC_ALL=C sort -u)
  paste -d ' ' <(echo "$symbols") <(awk -F@ '{ print $1 }' <<<"$symbols" | c++filt)
}

current() {
  echo "# SPDX-License-Identifier: MIT"
  echo "# Exported symbols of libkelvane-master.so on x86-64; regenerate with scripts/update-symbols.sh."
  exported
}

if [ "$check" -eq 0 ]; then
  current >"$list"
  echo "update-symbols: $(grep -vc '^#' "$list") symbols in $list"
  exit 0
fi

if ! difference=$(diff -u "$list" <(current)); then
  echo "update-symbols: the exports of $library differ from $list (+ exported now, - listed):" >&2
  echo "$difference" | tail -n +3 | grep '^[-+]' >&2
  echo "update-symbols: if the change is deliberate, run scripts/update-symbols.sh and commit the list" >&2
  exit 1
fi
echo "update-symbols: $(grep -vc '^#' "$list") exported symbols as listed"
