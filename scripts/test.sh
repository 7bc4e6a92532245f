#!/usr/bin/env bash
# Builds and runs every test: the suite in a release build and again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzzer briefly.
#   FUZZ_SECONDS  seconds per fuzzer (default 30; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}

echo "== release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300 | tee -a "$summary"

echo "== sanitizer build (address, undefined)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLK_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600 | tee -a "$summary"

if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzzers, ${fuzz_seconds}s each"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLK_FUZZ=ON >/dev/null
  cmake --build build/fuzz -j "$jobs"
  bash scripts/run-fuzzers.sh build/fuzz "$fuzz_seconds" | tee -a "$summary"
fi
# One closing line over both suites and the fuzzers (set -o pipefail has
# already stopped the script on any failure).
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2/p' "$summary" |
        awk '{s += $1} END {print s + 0}')
fuzzers=$(grep -c '^ok ' "$summary" || true)
echo "== all tests passed"
echo "summary: $((total + fuzzers)) passed, 0 failed"
