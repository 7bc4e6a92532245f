#!/usr/bin/env bash
# Runs the whole test suite once under valgrind's memcheck (by hand, not in
# CI: it takes a while).  Every test program, discovery included, runs under
# valgrind; a memory error or a definite leak fails the test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake -S . -B build/valgrind -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLK_BUILD_BENCH=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=valgrind;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite;--quiet;--suppressions=$root/tests/valgrind.supp" \
  >/dev/null
cmake --build build/valgrind -j "$(nproc)"
# The install test builds and installs a tree of its own: nothing to check there.
ctest --test-dir build/valgrind -j "$(nproc)" -E '^install\.' --timeout 1200 --output-on-failure
