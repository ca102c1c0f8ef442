#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Rewrites debian/libkelvane-master1.symbols from the shared library as the
# package build of this tree makes it: run it after a deliberate change of the
# exported symbols, and commit the result with that change.
#   scripts/update-debian-symbols.sh
# Symbols already listed keep the version they appeared in; new ones get the
# version of debian/changelog; symbols no longer exported are dropped (which
# breaks the ABI: say so in debian/changelog, and change the soname if a
# release had them).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-symbols.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Built in a copy: dpkg-buildpackage writes beside the source tree.
mkdir "$work/src"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$work/src" -xf -
cd "$work/src"
echo "update-debian-symbols: building the architecture-dependent packages (log: $work/build.log)"
if ! DPKG_GENSYMBOLS_CHECK_LEVEL=0 DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" \
     dpkg-buildpackage -us -uc -B >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  exit 1
fi
library=$(find debian/libkelvane-master1 -name 'libkelvane-master.so.1.*' -type f -print -quit)
nm -D --defined-only "$library" | awk '{ sub(/@.*/, "", $3); print $3 }' >"$work/exported"
dpkg-gensymbols -plibkelvane-master1 -Pdebian/libkelvane-master1 -e"$library" -c0 \
  -v"$(dpkg-parsechangelog -SVersion)" -O"$work/symbols" >/dev/null
# The package to build against the library, for dpkg-shlibdeps.
{
  head -n 1 "$work/symbols"
  echo "* Build-Depends-Package: libkelvane-master-dev"
  tail -n +2 "$work/symbols" | grep -v '#MISSING\|^\* Build-Depends-Package:' | while read -r symbol version; do
    # Only what the library exports now: a symbol it no longer has is gone.
    if grep -qxF "${symbol%@*}" "$work/exported"; then printf ' %s %s\n' "$symbol" "$version"; fi
  done
} >"$source_dir/debian/libkelvane-master1.symbols"
echo "update-debian-symbols: $(grep -c '^ ' "$source_dir/debian/libkelvane-master1.symbols") symbols in debian/libkelvane-master1.symbols"
git -C "$source_dir" diff --stat -- debian/libkelvane-master1.symbols
