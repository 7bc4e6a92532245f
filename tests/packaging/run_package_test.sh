#!/usr/bin/env bash
# Makes the Debian packages with scripts/package.sh, checks their contents
# and dependencies with dpkg-deb, unpacks them into a scratch root with
# dpkg -x (nothing is installed on the system) and builds and runs the C
# consumer against that root, through pkg-config and through find_package.
#   run_package_test.sh SOURCE_DIR WORK_DIR [C_COMPILER CXX_COMPILER]
NAME=package
# shellcheck source=../install/common.sh
source "$(dirname "$0")/../install/common.sh"
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v $tool >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done

# The first build leaves the Maintainer field at its placeholder: cpack
# warns.
unset TOLK_PACKAGE_CONTACT
JOBS=4 run bash "$src/scripts/package.sh" "$work/out" "$cc" "$cxx"
grep -q 'the packages name the placeholder maintainer' "$log" ||
  fail "no warning for the placeholder maintainer"
version=$(sed -n 's/^#define TOLK_VERSION_STRING "\(.*\)"$/\1/p' "$src/include/tolk.h")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
deb() { echo "$work/out/${1}_${version}-1_${arch}.deb"; }
for p in libtolk1 libtolk-dev tolk-tools; do
  [ -f "$(deb $p)" ] || fail "$(basename "$(deb $p)") was not made"
done
[ "$(find "$work/out" -maxdepth 1 -name '*.deb' | wc -l)" = 3 ] ||
  fail "other packages than the three were made"

# Contents: each package holds exactly its files (directories aside).
contents() {
  dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort
}
expect_contents() {
  local p=$1; shift
  local want got
  want=$(printf '%s\n' "$@" | sort)
  got=$(contents "$p")
  [ "$got" = "$want" ] || fail "$p holds:
$got
instead of:
$want"
}
lib=usr/lib/$multiarch
expect_contents libtolk1 \
  "$lib/libtolk.so.1" "$lib/libtolk.so.$version" usr/share/doc/libtolk1/copyright
expect_contents tolk-tools \
  usr/bin/tolk usr/share/man/man1/tolk.1.gz usr/share/doc/tolk-tools/copyright
dev=$(contents libtolk-dev)
for f in usr/include/tolk.h usr/include/tolk.hpp "$lib/libtolk.so" "$lib/pkgconfig/tolk.pc" \
         "$lib/cmake/tolk/tolkConfig.cmake" "$lib/cmake/tolk/tolkConfigVersion.cmake" \
         "$lib/cmake/tolk/tolkTargets.cmake" usr/share/man/man3/tolk.3.gz \
         usr/share/doc/libtolk-dev/copyright usr/share/doc/libtolk-dev/README.md \
         usr/share/doc/libtolk-dev/catalog-checks.md; do
  grep -qxF "$f" <<<"$dev" || fail "libtolk-dev lacks $f"
done
if grep -E '\.a$|libtolk\.so\.' <<<"$dev"; then fail "libtolk-dev holds a library of its own"; fi
# Each package's documents lie under its own name.
for p in libtolk1 libtolk-dev tolk-tools; do
  if contents $p | grep '^usr/share/doc/' | grep -v "^usr/share/doc/$p/"; then
    fail "$p has documents under another package's name"
  fi
done
listing=$(dpkg-deb -c "$(deb libtolk-dev)")
grep -q " ./$lib/libtolk.so -> libtolk.so.1$" <<<"$listing" ||
  fail "libtolk.so in libtolk-dev is not the link to libtolk.so.1"
for name in $(grep -v '^#' "$src/cmake/man-links.txt"); do
  grep -qF " ./usr/share/man/man3/$name.3tolk.gz -> tolk.3.gz" <<<"$listing" ||
    fail "libtolk-dev lacks the link $name.3tolk.gz to tolk(3)"
done

# Metadata and dependencies.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in libtolk1 libtolk-dev tolk-tools; do
  [ "$(field $p Package)" = $p ] || fail "$p: Package field"
  [ "$(field $p Version)" = "$version-1" ] || fail "$p: Version is $(field $p Version)"
  [ "$(field $p Architecture)" = "$arch" ] || fail "$p: Architecture"
  [ -n "$(field $p Maintainer)" ] || fail "$p: no Maintainer"
  [ -n "$(field $p Section)" ] || fail "$p: no Section"
  [ "$(field $p Description | wc -l)" -ge 2 ] || fail "$p: no long description"
done
[ "$(field libtolk1 Section)" = libs ] || fail "libtolk1 is not in section libs"
grep -q 'libc6 (>= ' <<<"$(field libtolk1 Depends)" ||
  fail "libtolk1 does not depend on libc6 (dpkg-shlibdeps did not run)"
if grep -q libstdc++ <<<"$(field libtolk1 Depends)"; then
  fail "libtolk1 depends on the C++ runtime"
fi
grep -qF "libtolk1 (= $version-1)" <<<"$(field libtolk-dev Depends)" ||
  fail "libtolk-dev does not depend on libtolk1 of its version"
# tolk-tools depends on the packages of exactly the libraries its program
# links, and the program does not link libtolk.so.1 (it has its own copy).
tools_depends=$(field tolk-tools Depends)
dpkg-deb -x "$(deb tolk-tools)" "$work/tools"
needed=$(readelf -d "$work/tools/usr/bin/tolk" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "the tolk program links no library at all"
if grep -q '^libtolk' <<<"$needed"; then fail "the tolk program links the shared library"; fi
if grep -q 'libtolk1' <<<"$tools_depends"; then
  fail "tolk-tools depends on libtolk1, which its program does not link: $tools_depends"
fi
for soname in $needed; do
  owner=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | head -n 1 | sed 's/[:,].*//')
  [ -n "$owner" ] || fail "no package holds $soname"
  tr ',|' '\n\n' <<<"$tools_depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$owner" ||
    fail "tolk-tools does not depend on $owner, which holds $soname: $tools_depends"
done
dpkg-deb -e "$(deb libtolk1)" "$work/control"
grep -qx "libtolk 1 libtolk1 (>= $version-1)" "$work/control/shlibs" ||
  fail "libtolk1 declares no shlibs entry for its SONAME"

# Unpack all three into a scratch root and use it as an application would.
root=$work/root
for p in libtolk1 libtolk-dev tolk-tools; do run dpkg -x "$(deb $p)" "$root"; done
export PKG_CONFIG_PATH=$root/$lib/pkgconfig
export PKG_CONFIG_LIBDIR=$PKG_CONFIG_PATH
[ "$(pkg-config --modversion tolk)" = "$version" ] || fail "pkg-config finds no tolk in the root"
libdir=$(pkg-config --variable=libdir tolk)
[ "$(cd "$libdir" && pwd -P)" = "$(cd "$root/$lib" && pwd -P)" ] ||
  fail "tolk.pc names $libdir, not the unpacked library"

mkdir -p "$work/pc"
# shellcheck disable=SC2046
run "$cc" -std=c99 -Wall -Wextra -pedantic $(pkg-config --cflags tolk) \
  "$src/tests/install/consumer.c" -o "$work/pc/consumer" \
  $(pkg-config --libs tolk) -Wl,-rpath,"$libdir"
grep -q 'NEEDED.*\[libtolk\.so\.1\]' <<<"$(readelf -d "$work/pc/consumer")" ||
  fail "the consumer does not need libtolk.so.1"
run_consumer "$work/pc/consumer" "$work/pc/run"

run cmake -S "$src/tests/install/consumer" -B "$work/cm" -G Ninja \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_BUILD_TYPE=Release
run cmake --build "$work/cm"
run_consumer "$work/cm/consumer" "$work/cm/run"

# The packaged manual pages are the sources, compressed.
for page in man1/tolk.1 man3/tolk.3; do
  cmp -s <(gzip -dc "$root/usr/share/man/$page.gz") "$src/docs/man/$(basename $page)" ||
    fail "the packaged $page is not docs/man/$(basename $page)"
done

# The program of tolk-tools runs from the root.
grep -qF "$version" <<<"$("$root/usr/bin/tolk" --version)" ||
  fail "tolk --version does not print $version"

# A maintainer given at configure time is the packages' Maintainer, and the
# placeholder warning is gone.
: >"$log"
TOLK_PACKAGE_CONTACT="Jane Doe <jane@example.org>" JOBS=4 \
  run bash "$src/scripts/package.sh" "$work/out" "$cc" "$cxx"
for p in libtolk1 libtolk-dev tolk-tools; do
  [ "$(field $p Maintainer)" = "Jane Doe <jane@example.org>" ] ||
    fail "$p: Maintainer is $(field $p Maintainer)"
done
if grep -q 'placeholder maintainer' "$log"; then
  fail "the placeholder warning remains with a maintainer given"
fi

rm -rf "$work"
echo "package test: ok"
