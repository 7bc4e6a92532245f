#!/usr/bin/env bash
# Configures and builds tolk, installs it into a temporary prefix, checks
# what the installed tree holds, then builds the C consumer out of tree
# twice against that tree (pkg-config and find_package) and runs each build.
#   run_install_test.sh SOURCE_DIR WORK_DIR [C_COMPILER CXX_COMPILER]
NAME=install
# shellcheck source=../install/common.sh
source "$(dirname "$0")/../install/common.sh"
prefix=$work/prefix

# A plain release build of the library and the CLI only; installed with
# --prefix at install time, so the package files must not depend on the
# prefix given at configure time.
run cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DTOLK_BUILD_TESTS=OFF -DTOLK_BUILD_BENCH=OFF -DTOLK_SANITIZE=OFF \
  -DCMAKE_INSTALL_PREFIX=/nonexistent/configure-time-prefix -DCMAKE_INSTALL_LIBDIR=lib
run cmake --build "$work/build" -j 4 --target tolk tolk_cli tolk_man
run cmake --install "$work/build" --prefix "$prefix"

# The installed tree: the shared library with its version and SONAME, the
# header, the package files and the CLI; no static core.
lib=$prefix/lib
[ -f "$lib/libtolk.so.1.0.0" ] || fail "libtolk.so.1.0.0 not installed"
[ "$(readlink "$lib/libtolk.so.1")" = libtolk.so.1.0.0 ] || fail "libtolk.so.1 link wrong"
[ "$(readlink "$lib/libtolk.so")" = libtolk.so.1 ] || fail "libtolk.so link wrong"
readelf -d "$lib/libtolk.so.1.0.0" | grep -q 'SONAME.*\[libtolk\.so\.1\]' ||
  fail "SONAME is not libtolk.so.1"
[ -f "$prefix/include/tolk.h" ] || fail "tolk.h not installed"
[ -f "$lib/pkgconfig/tolk.pc" ] || fail "tolk.pc not installed"
for f in tolkConfig.cmake tolkConfigVersion.cmake tolkTargets.cmake; do
  [ -f "$lib/cmake/tolk/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/tolk" ] || fail "the tolk CLI is not installed"
[ -f "$prefix/share/man/man1/tolk.1.gz" ] || fail "tolk.1.gz not installed"
[ -f "$prefix/share/man/man3/tolk.3.gz" ] || fail "tolk.3.gz not installed"
[ -f "$prefix/include/tolk.hpp" ] || fail "tolk.hpp not installed"
# Each call name leads to tolk(3), whose NAME section names it.
named=$(gzip -dc "$prefix/share/man/man3/tolk.3.gz" | sed -n '/^\.SH NAME/,/^\.SH LIBRARY/p')
for name in $(grep -v '^#' "$src/cmake/man-links.txt"); do
  [ "$(readlink "$prefix/share/man/man3/$name.3tolk.gz")" = tolk.3.gz ] ||
    fail "$name.3tolk.gz is not a link to tolk.3.gz"
  grep -qw -- "$name" <<<"$named" || fail "the NAME section of tolk(3) lacks $name"
done
if command -v man >/dev/null; then
  for name in pgettext dgettext; do
    [ "$(man -M "$prefix/share/man" -w "$name")" = "$prefix/share/man/man3/tolk.3.gz" ] ||
      fail "man $name does not find tolk(3)"
  done
fi
if find "$prefix/share/doc" -name copyright | grep -q .; then
  fail "a package's copyright file was installed outside a package"
fi
if find "$prefix" -name '*.a' | grep -q .; then fail "a static library was installed"; fi
if grep -rq configure-time-prefix "$lib/pkgconfig" "$lib/cmake"; then
  fail "package files name the configure-time prefix"
fi


# 1. pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig
export PKG_CONFIG_LIBDIR=$lib/pkgconfig
[ "$(pkg-config --modversion tolk)" = 1.0.0 ] || fail "pkg-config version is not 1.0.0"
libdir=$(pkg-config --variable=libdir tolk)
mkdir -p "$work/pc"
# shellcheck disable=SC2046
run "$cc" -std=c99 -Wall -Wextra -Werror -pedantic $(pkg-config --cflags tolk) \
  "$src/tests/install/consumer.c" -o "$work/pc/consumer" \
  $(pkg-config --libs tolk) -Wl,-rpath,"$libdir"
run_consumer "$work/pc/consumer" "$work/pc/run"
# The C++ header, installed beside the C one, after the standard headers.
# shellcheck disable=SC2046
run "$cxx" -std=c++17 -Wall -Wextra -Werror -pedantic $(pkg-config --cflags tolk) \
  -I"$src/tests/abi" "$src/tests/abi/consumer_context.cpp" -o "$work/pc/consumer_cpp" \
  $(pkg-config --libs tolk) -Wl,-rpath,"$libdir"
run_consumer "$work/pc/consumer_cpp" "$work/pc/run_cpp"

# 2. find_package.
run cmake -S "$src/tests/install/consumer" -B "$work/cm" -G Ninja \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix"
run cmake --build "$work/cm"
run_consumer "$work/cm/consumer" "$work/cm/run"

# A consumer asking for a later major version must not find this one.
mkdir -p "$work/v2"
cat >"$work/v2/CMakeLists.txt" <<'CML'
cmake_minimum_required(VERSION 3.20)
project(v2 C)
find_package(tolk 2 QUIET)
if(tolk_FOUND)
  message(FATAL_ERROR "tolk 1.x satisfied a request for version 2")
endif()
CML
run cmake -S "$work/v2" -B "$work/v2/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"

rm -rf "$work"
echo "install test: ok"
