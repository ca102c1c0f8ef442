#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that kelvane installs and fits in, as a user would meet it:
#   1. cmake --install into a temporary prefix: the installed layout, exactly
#      the listed headers, each compiling on its own (also after X11's Xlib.h),
#      none including a header that is not installed;
#   2. consumers built from the installed headers alone: a C++ and a C program
#      with their own util/ and master/ folders first on the include path and
#      X11 included first; the examples with find_package and pkg-config; the
#      README's C and C++ snippets as written; all run against a pymodbus slave;
#   3. the man pages: kelvane(1) renders; one man3 page per flat function and
#      libkelvane-master(7) render without warnings, each with its own NAME
#      line, the sections a C programmer looks for and no paragraph cut short;
#      their example programs compile; libkelvane-master(7) lists every code
#      the library has a text for, with that text;
#   4. the Debian packages, built from debian/ with dpkg-buildpackage -us -uc -b
#      in a copy of the tree: kelvane, libkelvane-master1, libkelvane-master-dev
#      and libkelvane-master-doc, their contents and fields (Multi-Arch, the
#      tool on the shared library, symbols file, hardening, changelog, no
#      JavaScript), and lintian --pedantic -I printing nothing;
#   5. the packages installed, used (tool, man pages, consumers and the shipped
#      examples built against the system), purged, and nothing left behind
#      (needs root or password-less sudo; skipped when a kelvane package is
#      installed already).
#
# Usage: scripts/install-check.sh [BUILD_DIR]
# With BUILD_DIR, an already configured build is reused for step 1 (scripts/test.sh
# passes its own); without, a fresh Release build is made in a temporary directory.
# The packages are always built by dpkg-buildpackage from a copy of the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-install-check.XXXXXX")
prefix=$work/prefix
slave_pid=""
packages=(kelvane libkelvane-master1 libkelvane-master-dev libkelvane-master-doc)
installed_here=0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo -n)
fi

stop_slave() {
  if [ -n "$slave_pid" ]; then
    kill "$slave_pid" 2>/dev/null || true
    wait "$slave_pid" 2>/dev/null || true
    slave_pid=""
  fi
}

cleanup() {
  local status=$?
  stop_slave
  if [ "$installed_here" -eq 1 ]; then
    "${sudo_cmd[@]}" dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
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

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ---- Build and install into a temporary prefix ----------------------------
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
  step "Reusing build $build"
  cmake --build "$build" -j "$jobs" --target kelvane kelvane_master kelvane_master_shared kelvane_man kelvane_man3 >/dev/null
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
         "$libdir/cmake/kelvane/kelvaneConfigVersion.cmake"; do
  [ -e "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
man_page=$(find "$prefix/share/man/man1" -name 'kelvane.1*' -print -quit)
[ -n "$man_page" ] || fail "man page not installed"
grep -q 'SONAME *libkelvane-master.so.1$' <<<"$(objdump -p "$libdir/libkelvane-master.so.1.0.0")" \
  || fail "wrong soname"
[ "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags kelvane | xargs)" = "-I$prefix/include" ] \
  || fail "pkg-config Cflags: $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags kelvane)"

# ---- Installed headers -----------------------------------------------------
step "Installed headers: exactly the listed ones, each compiling on its own"
cat >"$work/list-headers.cmake" <<EOF
include("$source_dir/cmake/PublicHeaders.cmake")
foreach(h IN LISTS KELVANE_PUBLIC_HEADERS)
  message("\${h}")
endforeach()
EOF
listed=$(cmake -P "$work/list-headers.cmake" 2>&1) || fail "cannot read cmake/PublicHeaders.cmake: $listed"
installed=$(cd "$prefix/include" && find kelvane -type f | sort)
[ "$(sort <<<"$listed")" = "$installed" ] \
  || fail "installed headers differ from cmake/PublicHeaders.cmake: $(diff <(sort <<<"$listed") <(echo "$installed"))"
[ -z "$(find "$prefix/include" -mindepth 1 -maxdepth 1 ! -name kelvane)" ] || fail "files beside include/kelvane"
while IFS= read -r relative; do
  while IFS= read -r included; do
    [ -e "$prefix/include/$included" ] || fail "$relative includes <$included>, which is not installed"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(kelvane\/[^>]*\)>.*/\1/p' "$prefix/include/$relative")
  if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$prefix/include/$relative"; then
    fail "$relative includes a header with quotes; every include must be <kelvane/...>"
  fi
  for first in "" "#include <X11/Xlib.h>"; do
    printf '%s\n#include <%s>\n' "$first" "$relative" \
      | g++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - \
      || fail "$relative does not compile on its own${first:+ after X11/Xlib.h}"
  done
done <<<"$installed"
printf '#include <X11/Xlib.h>\n#include <kelvane/flat/MbusMasterFlat.h>\n' \
  | gcc -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only -I"$prefix/include" -x c - \
  || fail "the flat interface header does not compile as C"

# ---- Consumers against the installed tree ---------------------------------
# Built with the flags a user gets: pkg-config's, after the consumer's own folder.
export PKG_CONFIG_PATH=$libdir/pkgconfig
consumer_dir=$source_dir/tests/install/consumer
build_consumers() { # OUTPUT_DIR
  local out=$1
  mkdir -p "$out"
  # shellcheck disable=SC2046
  g++ -std=c++17 -Wall -Wextra -Werror -I"$consumer_dir" $(pkg-config --cflags kelvane) \
      "$consumer_dir/consumer.cpp" -o "$out/consumer" $(pkg-config --libs kelvane) \
      -Wl,-rpath,"$(pkg-config --variable=libdir kelvane)" || fail "the C++ consumer does not build"
  # shellcheck disable=SC2046
  gcc -std=c99 -Wall -Wextra -pedantic -Werror -I"$consumer_dir" $(pkg-config --cflags kelvane) \
      "$consumer_dir/consumer.c" -o "$out/consumer_c" $(pkg-config --libs kelvane) \
      -Wl,-rpath,"$(pkg-config --variable=libdir kelvane)" || fail "the C consumer does not build"
}
run_consumers() { # OUTPUT_DIR
  local port
  port=$(free_port)
  for program in "$1/consumer" "$1/consumer_c"; do
    output=$("$program" 127.0.0.1 "$port") || fail "$program failed: $output"
    grep -q '^library 2.9.3.0; open: Network connection error$' <<<"$output" || fail "$program: $output"
  done
}
step "Consumers with their own util/ and master/ folders and X11 first"
build_consumers "$work/consumers"
run_consumers "$work/consumers"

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
"$source_dir/scripts/install-check-static-c.sh" "$prefix" || fail "a C-only CMake project cannot use kelvane::master_static"

step "Building the examples with pkg-config"
cp -r "$source_dir/examples" "$work/examples"
for lang in cpp c; do
  make -s -C "$work/examples/$lang" >/dev/null
done
[ "$(pkg-config --modversion kelvane)" = "1.0.0" ] || fail "pkg-config reports the wrong version"

step "Building the README's snippets as written"
mkdir -p "$work/readme"
awk -v dir="$work/readme" '
  /^```(cpp|c)$/ { lang = substr($0, 4); n++; file = dir "/snippet" n "." lang; next }
  /^```/ { file = ""; next }
  file != "" { print > file }
' "$source_dir/README.md"
readme_programs=()
for snippet in "$work/readme"/snippet*.*; do
  grep -q 'int main' "$snippet" || continue
  program=${snippet%.*}
  case $snippet in
    *.cpp) compiler=(g++ -std=c++17) ;;
    *) compiler=(gcc -std=c99 -pedantic) ;;
  esac
  # shellcheck disable=SC2046
  "${compiler[@]}" -Wall -Wextra -Werror $(pkg-config --cflags kelvane) "$snippet" -o "$program" \
    $(pkg-config --libs kelvane) -Wl,-rpath,"$libdir" || fail "README snippet does not compile: $(cat "$snippet")"
  readme_programs+=("$program")
done
[ "${#readme_programs[@]}" -ge 2 ] || fail "README: expected a C++ and a C program, found ${#readme_programs[@]}"

examples=("$work/cmake-cpp/read_registers" "$work/cmake-c/read_registers" "$work/cmake-static/read_registers"
          "$work/examples/cpp/read_registers" "$work/examples/c/read_registers")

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

step "Running the examples, the README snippets and the installed tool against a pymodbus slave"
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
for program in "${readme_programs[@]}"; do
  output=$("$program" 127.0.0.1 "$port") || fail "README snippet $program failed: $output"
  [ "$output" = "$expected" ] || fail "README snippet $program read wrong values: $output"
done
output=$("$prefix/bin/kelvane" -1 -p "$port" -r 1 -c 4 127.0.0.1) || fail "installed kelvane failed: $output"
[ "$(tail -n 4 <<<"$output")" = "$expected" ] || fail "installed kelvane read wrong values: $output"
stop_slave

# ---- Man page --------------------------------------------------------------
step "Rendering the man page"
groff -man -Tutf8 -ww -z "$source_dir/man/kelvane.1" 2>"$work/groff.err"
[ ! -s "$work/groff.err" ] || fail "groff warnings: $(cat "$work/groff.err")"
MANWIDTH=80 man -l "$man_page" >"$work/kelvane.txt" 2>/dev/null || fail "man -l failed"
grep -Eq "kelvane +- +command-line Modbus master" "$work/kelvane.txt" || fail "man page did not render"
MANWIDTH=80 man -M "$prefix/share/man" kelvane >/dev/null 2>&1 || fail "man does not find the installed page"

step "Rendering the man3 pages and libkelvane-master(7)"
man3_dir=$prefix/share/man/man3
overview_page=$prefix/share/man/man7/libkelvane-master.7.gz
[ -f "$overview_page" ] || fail "libkelvane-master(7) not installed"
# The flat functions, read from the installed header: declarations start in column 0.
flat_functions=$(grep -oE '^[A-Za-z].*\bmbusMaster[A-Za-z0-9]+\(' "$prefix/include/kelvane/flat/MbusMasterFlat.h" \
  | grep -oE 'mbusMaster[A-Za-z0-9]+' | sort -u)
[ "$(wc -l <<<"$flat_functions")" -ge 70 ] || fail "found only $(wc -l <<<"$flat_functions") flat functions"
man3_names=$(find "$man3_dir" -mindepth 1 -printf '%f\n' | sed 's/\.3\.gz$//' | sort)
[ "$man3_names" = "$flat_functions" ] \
  || fail "man3 pages and flat functions differ: $(diff <(echo "$man3_names") <(echo "$flat_functions"))"
# A paragraph of DESCRIPTION or RETURN VALUE that does not end a sentence, or
# leaves a parenthesis open, was cut short.
cut_paragraphs() { # RENDERED_PAGE
  awk '
    function flush() {
      if (para != "" && (section == "DESCRIPTION" || section == "RETURN VALUE")) {
        opened = gsub(/\(/, "(", para); closed = gsub(/\)/, ")", para)
        if (para !~ /[.:]$/ || opened != closed) print section ": " para
      }
      para = ""
    }
    /^[A-Z][A-Z ]+$/ { flush(); section = $0; next }
    /^ *$/ { flush(); next }
    /^[^ ]/ { flush(); next }
    { line = $0; sub(/^ +/, "", line); sub(/^[•·] */, "", line); para = para (para == "" ? "" : " ") line }
    END { flush() }
  ' "$1"
}
summaries=""
for page in "$man3_dir"/*.3.gz "$overview_page"; do
  name=$(basename "$page" .gz)
  name=${name%.[37]}
  MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" || fail "man -l $page failed"
  [ ! -s "$work/page.err" ] || fail "$name: $(cat "$work/page.err")"
  # The header line: the name at both ends and nothing run together, unless the
  # two names alone are wider than 80 columns (the longest function names).
  section_number=${page%.gz}
  section_number=${section_number##*.}
  if [ $((2 * (${#name} + 5))) -le 80 ]; then
    head -n 1 "$work/page.txt" | grep -Eq "^$name\($section_number\) +(.* +)?$name\($section_number\)$" \
      || fail "$name: header line run together: $(head -n 1 "$work/page.txt")"
  fi
  summary=$(awk '/^NAME$/ { on = 1; next } on && /^$/ { exit } on { sub(/^ +/, ""); printf "%s ", $0 }' "$work/page.txt" \
    | sed -n "s/^$name - \(.*\) $/\1/p")
  [ -n "$summary" ] || fail "$name: no NAME line of its own"
  summaries+="$summary"$'\n'
  for section in SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -qx "$section" "$work/page.txt" || fail "$name: no $section section"
  done
  grep -q '#include <kelvane/flat/MbusMasterFlat.h>' "$work/page.txt" || fail "$name: SYNOPSIS lacks the #include line"
  grep -q 'pkg-config --cflags --libs kelvane' "$work/page.txt" || fail "$name: SYNOPSIS lacks the link flags"
  if [ "${page%.3.gz}" != "$page" ]; then
    grep -qx 'RETURN VALUE' "$work/page.txt" || fail "$name: no RETURN VALUE section"
    grep -Eq "^ +[a-zA-Z_0-9* ]+ $name\(" "$work/page.txt" || fail "$name: SYNOPSIS lacks the prototype"
  fi
  cut=$(cut_paragraphs "$work/page.txt")
  [ -z "$cut" ] || fail "$name: paragraphs cut short:
$cut"
done
duplicates=$(sort <<<"$summaries" | uniq -d)
[ -z "$duplicates" ] || fail "man pages share a NAME line: $duplicates"
for name in mbusMasterReadHoldingRegisters mbusMasterOpenHost mbusMasterOpenPort mbusMasterCreateTcp \
            mbusMasterCreateRtu mbusMasterResultText; do
  MANWIDTH=80 man -l "$man3_dir/$name.3.gz" >"$work/page.txt"
  grep -qx 'EXAMPLE' "$work/page.txt" || fail "$name: no EXAMPLE"
  # Code is indented 4 beyond the text; the program as printed must build.
  awk '/^[A-Z][A-Z ]+$/ { in_example = ($0 == "EXAMPLE"); next }
       in_example && /^           / { print substr($0, 12); next }
       in_example && /^$/ { print }' "$work/page.txt" >"$work/example-$name.c"
  # shellcheck disable=SC2046
  gcc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags kelvane) "$work/example-$name.c" \
      -o "$work/example-$name" $(pkg-config --libs kelvane) \
    || fail "the EXAMPLE of $name does not build: $(cat "$work/example-$name.c")"
done
step "libkelvane-master(7) lists every result code with the library's text"
cat >"$work/codes.c" <<'CODE'
#include <stdio.h>
#include <string.h>
#include <kelvane/flat/MbusMasterFlat.h>
int main(void)
{
    const char* unknown = mbusMasterResultText(-1);
    int code;
    for (code = 0; code < 1024; ++code) {
        const char* text = mbusMasterResultText(code);
        printf("%s%d\t%s\n", strcmp(text, unknown) == 0 ? "unknown " : "", code, text);
    }
    return 0;
}
CODE
# shellcheck disable=SC2046
gcc -std=c99 $(pkg-config --cflags kelvane) "$work/codes.c" -o "$work/codes" $(pkg-config --libs kelvane) \
  -Wl,-rpath,"$libdir" || fail "cannot build the result code lister"
"$work/codes" >"$work/codes.library"
# The page's rows: ".TP", "\fBVALUE\fP  Name", "\(lqtext\(rq.".
zcat "$overview_page" | awk '
  prev ~ /^\\fB[0-9]+\\fP / { code = prev; sub(/^\\fB/, "", code); sub(/\\fP.*/, "", code)
                             text = $0; sub(/^\\\(lq/, "", text); sub(/\\\(rq\.$/, "", text)
                             gsub(/\\-/, "-", text); gsub(/\\\(aq/, "\047", text); gsub(/\\e/, "\\", text)
                             print code "\t" text }
  { prev = $0 }' >"$work/codes.page"
[ -s "$work/codes.page" ] || fail "no result codes found in libkelvane-master(7)"
while IFS= read -r row; do
  grep -qxF -- "$row" <(sed 's/^unknown //' "$work/codes.library") || fail "libkelvane-master(7) lists \"$row\"; the library says \"$(grep -P "^(unknown )?${row%%$'\t'*}\t" "$work/codes.library")\""
done <"$work/codes.page"
while IFS= read -r row; do
  grep -qxF -- "$row" "$work/codes.page" || fail "libkelvane-master(7) lacks the code \"$row\""
done < <(grep -v '^unknown ' "$work/codes.library")
echo "    $(wc -l <"$work/codes.page") result codes, $(wc -l <<<"$flat_functions") function pages"

# ---- Debian packages -------------------------------------------------------
# dpkg-buildpackage writes its results beside the source tree, so it builds a
# copy. The API reference is built too (Build-Depends-Indep: doxygen).
step "dpkg-buildpackage -us -uc -b"
mkdir -p "$work/deb/src"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$work/deb/src" -xf -
(cd "$work/deb/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b >"$work/dpkg-buildpackage.log" 2>&1) \
  || fail "dpkg-buildpackage failed:
$(tail -n 40 "$work/dpkg-buildpackage.log")"
grep -E 'dpkg-gensymbols: warning' "$work/dpkg-buildpackage.log" \
  && fail "the exported symbols differ from debian/libkelvane-master1.symbols (scripts/update-debian-symbols.sh after a deliberate change)"
changes=$(find "$work/deb" -maxdepth 1 -name 'kelvane_*.changes' -print -quit)
[ -n "$changes" ] || fail "no .changes file"
version=$(cd "$work/deb/src" && dpkg-parsechangelog -SVersion)
debs=()
for package in "${packages[@]}"; do
  deb=$(find "$work/deb" -maxdepth 1 -name "${package}_${version}_*.deb" -print -quit)
  [ -n "$deb" ] || fail "no $package package"
  debs+=("$deb")
  dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/$package.contents"
  for f in copyright changelog.gz; do
    grep -qx "./usr/share/doc/$package/$f" "$work/$package.contents" || fail "$package lacks /usr/share/doc/$package/$f"
  done
  ! grep -q '\.js$' "$work/$package.contents" || fail "$package ships JavaScript: $(grep '\.js$' "$work/$package.contents")"
  echo "    $(basename "$deb"): Multi-Arch: $(dpkg-deb -f "$deb" Multi-Arch); Depends: $(dpkg-deb -f "$deb" Depends)"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expect_in() { # PACKAGE PATH...
  local package=$1
  shift
  for f in "$@"; do
    grep -qx "./$f" "$work/$package.contents" || fail "$package lacks /$f"
  done
}
expect_in kelvane usr/bin/kelvane usr/share/man/man1/kelvane.1.gz
expect_in libkelvane-master1 "usr/lib/$multiarch/libkelvane-master.so.1.0.0" "usr/lib/$multiarch/libkelvane-master.so.1"
expect_in libkelvane-master-dev usr/include/kelvane/flat/MbusMasterFlat.h "usr/lib/$multiarch/libkelvane-master.a" \
  "usr/lib/$multiarch/libkelvane-master.so" "usr/lib/$multiarch/pkgconfig/kelvane.pc" \
  "usr/lib/$multiarch/cmake/kelvane/kelvaneConfig.cmake" usr/share/man/man7/libkelvane-master.7.gz \
  usr/share/man/man3/mbusMasterReadHoldingRegisters.3.gz \
  usr/share/doc/libkelvane-master-dev/examples/c/read_registers.c \
  usr/share/doc/libkelvane-master-dev/examples/cpp/read_registers.cpp
expect_in libkelvane-master-doc usr/share/doc/libkelvane-master-doc/html/index.html
[ "$(grep -c '^\./usr/share/man/man3/.*\.3\.gz$' "$work/libkelvane-master-dev.contents")" -eq "$(wc -l <<<"$flat_functions")" ] \
  || fail "libkelvane-master-dev does not carry one man3 page per flat function"
! grep -q 'lib.*\.so\|include/' "$work/kelvane.contents" || fail "the tool package carries library files"
! grep -q '\.a$\|include/\|\.so$' "$work/libkelvane-master1.contents" || fail "the library package carries development files"
! grep -q '\.so\.1' "$work/libkelvane-master-dev.contents" || fail "the development package carries the shared library"
for package in libkelvane-master1 libkelvane-master-dev; do
  [ "$(dpkg-deb -f "${debs[$(printf '%s\n' "${packages[@]}" | grep -nx "$package" | cut -d: -f1) - 1]}" Multi-Arch)" = same ] \
    || fail "$package is not Multi-Arch: same"
done
dpkg-deb -f "${debs[0]}" Depends | grep -q "libkelvane-master1 (>= $version)" \
  || fail "kelvane does not depend on libkelvane-master1 (>= $version): $(dpkg-deb -f "${debs[0]}" Depends)"
dpkg-deb -I "${debs[1]}" symbols >"$work/symbols" 2>/dev/null || fail "libkelvane-master1 has no symbols file"
head -n 1 "$work/symbols" | grep -q '^libkelvane-master.so.1 libkelvane-master1 #MINVER#$' || fail "symbols file header: $(head -n 1 "$work/symbols")"
# The changelog shipped is debian/changelog itself, whatever entries it has.
mkdir -p "$work/extract"
for i in 0 1; do
  dpkg-deb -x "${debs[$i]}" "$work/extract"
done
cmp -s <(zcat "$work/extract/usr/share/doc/kelvane/changelog.gz") "$work/deb/src/debian/changelog" \
  || fail "the packaged changelog is not debian/changelog"
# The packaged tool uses the packaged library, and is hardened like it.
tool_dynamic=$(readelf -dW "$work/extract/usr/bin/kelvane")
grep -q 'NEEDED.*\[libkelvane-master\.so\.1\]' <<<"$tool_dynamic" || fail "the packaged tool does not use libkelvane-master.so.1"
for binary in usr/bin/kelvane "usr/lib/$multiarch/libkelvane-master.so.1.0.0"; do
  dynamic=$(readelf -dW "$work/extract/$binary")
  grep -q 'BIND_NOW\|FLAGS_1.*NOW' <<<"$dynamic" || fail "$binary: not linked with -z now"
  readelf -lW "$work/extract/$binary" | grep -q GNU_RELRO || fail "$binary: no RELRO"
  imports=$(readelf -sW --dyn-syms "$work/extract/$binary")
  grep -q '__stack_chk_fail' <<<"$imports" || fail "$binary: no stack protector"
  grep -qE '__[a-z]+_chk@' <<<"$imports" || fail "$binary: not built with _FORTIFY_SOURCE"
done
readelf -hW "$work/extract/usr/bin/kelvane" | grep -q 'Type: *DYN' || fail "the packaged tool is not a PIE"

step "lintian --pedantic -I"
lintian --pedantic -I "$changes" >"$work/lintian.log" 2>"$work/lintian.err" || true
grep -v 'running with root privileges' "$work/lintian.err" >>"$work/lintian.log" || true
[ ! -s "$work/lintian.log" ] || fail "lintian --pedantic -I:
$(cat "$work/lintian.log")"

can_install=1
if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
  can_install=0
  echo "    not root and no password-less sudo: skipping install and purge"
else
  # A package removed but not purged (state rc, no files: what `dpkg -r` of an
  # earlier single kelvane package left) is installed over and purged with the rest.
  for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case $status in
      "" | "unknown ok not-installed" | "deinstall ok config-files") ;;
      *)
        can_install=0
        echo "    $package is installed already ($status): leaving it alone, skipping install and purge"
        ;;
    esac
  done
fi

if [ "$can_install" -eq 1 ]; then
  step "dpkg -i, ${#packages[@]} packages"
  installed_here=1
  "${sudo_cmd[@]}" dpkg -i "${debs[@]}" >/dev/null
  package_files=()
  for package in "${packages[@]}"; do
    mapfile -t -O "${#package_files[@]}" package_files < <(dpkg -L "$package")
  done
  version_output=$(/usr/bin/kelvane --version || true)
  grep -q "^kelvane 1.0.0 " <<<"$version_output" || fail "installed kelvane --version: $version_output"
  echo "    $(head -n 1 <<<"$version_output")"
  # /lib is /usr/lib on a merged-/usr system; ldd may name either.
  ldd /usr/bin/kelvane | grep -Eq "libkelvane-master.so.1 => (/usr)?/lib/$multiarch/libkelvane-master.so.1 " \
    || fail "the installed tool does not load the installed library: $(ldd /usr/bin/kelvane)"
  grep -q "libkelvane-master.so.1 .*lib/$multiarch/libkelvane-master.so.1$" <<<"$(ldconfig -p)" \
    || fail "libkelvane-master.so.1 not in the linker cache"
  [ "$(env -u PKG_CONFIG_PATH pkg-config --modversion kelvane)" = "1.0.0" ] \
    || fail "pkg-config does not find the installed kelvane.pc"
  [ "$(env -u PKG_CONFIG_PATH pkg-config --cflags kelvane)" = "" ] || [ "$(env -u PKG_CONFIG_PATH pkg-config --cflags kelvane)" = "-I/usr/include" ] \
    || fail "system pkg-config Cflags: $(env -u PKG_CONFIG_PATH pkg-config --cflags kelvane)"
  man -w kelvane >/dev/null 2>&1 || fail "man does not find kelvane(1)"
  MANWIDTH=80 man 7 libkelvane-master 2>/dev/null | grep -q 'Network connection error' \
    || fail "man 7 libkelvane-master does not render"
  # Each function's page is found by name, and whatis gives its own line.
  mandb -q 2>/dev/null || true
  for name in $flat_functions; do
    MANWIDTH=80 man 3 "$name" 2>/dev/null | grep -q "^ *$name - " || fail "man 3 $name does not render"
  done
  whatis_lines=$(for name in $flat_functions; do whatis -s 3 "$name" 2>/dev/null | grep "^$name "; done)
  [ "$(sort -u <<<"$whatis_lines" | sed 's/^[^-]*- //' | sort -u | wc -l)" -eq "$(wc -l <<<"$flat_functions")" ] \
    || fail "whatis does not give a line of its own for every function:
$whatis_lines"
  [ -f /usr/share/doc/libkelvane-master-doc/html/index.html ] || fail "API reference not installed"

  step "Consumers and the shipped examples against the system install"
  (unset PKG_CONFIG_PATH && build_consumers "$work/system-consumers")
  run_consumers "$work/system-consumers"
  cp -r /usr/share/doc/libkelvane-master-dev/examples "$work/system-examples"
  for lang in c cpp; do
    cmake -S "$work/system-examples/$lang" -B "$work/system-$lang" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
    cmake --build "$work/system-$lang" >/dev/null
    (unset PKG_CONFIG_PATH && make -s -C "$work/system-examples/$lang" >/dev/null)
    for example in "$work/system-$lang/read_registers" "$work/system-examples/$lang/read_registers"; do
      set +e
      output=$("$example" 127.0.0.1 "$closed_port" 2>&1)
      set -e
      grep -q "Network connection error" <<<"$output" || fail "$example against the system install did not run: $output"
    done
  done

  step "dpkg --purge, ${#packages[@]} packages"
  "${sudo_cmd[@]}" dpkg --purge "${packages[@]}" >/dev/null
  installed_here=0
  for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "$package left in state: $status"
  done
  for f in "${package_files[@]}"; do
    case $f in
      /. | /usr | /usr/bin | /usr/lib | /usr/include | /usr/share | /usr/share/doc | /usr/share/doc-base | /usr/share/man | /usr/share/man/man*) continue ;;
      /usr/share/lintian | /usr/share/lintian/overrides) continue ;;
      "/usr/lib/$multiarch" | "/usr/lib/$multiarch/pkgconfig" | "/usr/lib/$multiarch/cmake") continue ;;
    esac
    [ ! -e "$f" ] && [ ! -L "$f" ] || fail "left behind after purge: $f"
  done
  if grep -q 'libkelvane-master' <<<"$(ldconfig -p)"; then
    fail "libkelvane-master still in the linker cache"
  fi
fi

step "install-check passed"
