#!/usr/bin/env bash
# Builds a consumer that adds tolk with add_subdirectory, checks that the
# build made the shared library and the consumer and nothing else of tolk
# (no tests, benchmarks, tools, static core, install rules), and runs it.
#   run_subproject_test.sh SOURCE_DIR WORK_DIR [C_COMPILER CXX_COMPILER]
NAME=subproject
# shellcheck source=../install/common.sh
source "$(dirname "$0")/../install/common.sh"

build=$work/build
# No build type: a subproject must not impose one on its parent.
run cmake -S "$src/tests/subproject" -B "$build" -G Ninja -DTOLK_DIR="$src" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$build/CMakeCache.txt" ||
  fail "tolk set the build type of the project that includes it"
for opt in TOLK_BUILD_TESTS TOLK_BUILD_BENCH TOLK_BUILD_TOOLS TOLK_INSTALL TOLK_WERROR; do
  grep -q "^$opt:BOOL=OFF$" "$build/CMakeCache.txt" || fail "$opt is not off in a subproject"
done
run cmake --build "$build" -j 4

# Everything the build made: the consumer and the shared library only.
made=$(cd "$build" && find . -type f \( -perm -u+x -o -name '*.a' -o -name '*.so*' \) \
       ! -path '*/CMakeFiles/*' | sed 's|^\./||' | sort)
want=$(printf '%s\n' consumer tolk/libtolk.so.1.0.0 | sort)
[ "$made" = "$want" ] || fail "the build made:
$made
instead of:
$want"
if grep -q 'add_test\|gtest' "$build/tolk/CTestTestfile.cmake" 2>/dev/null; then
  fail "tolk registered tests in the parent project"
fi
if grep -rqs 'file(INSTALL' "$build/tolk/cmake_install.cmake"; then
  fail "tolk added install rules to the parent project"
fi

run_consumer "$build/consumer" "$work/run"
rm -rf "$work"
echo "subproject test: ok"
