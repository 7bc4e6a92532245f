#!/usr/bin/env bash
# Builds and runs every test, in configurations chosen so that both
# compilers and every optimisation level the project ships meet -Werror:
#   gcc_release     GCC, Release (-O3): the suite, with the install, subproject
#                   and package tests and the manual pages
#   clang_release   clang, Release (-O3): the same suite
#   clang_sanitize  clang, Debug, AddressSanitizer + UndefinedBehaviorSanitizer
#                   (LeakSanitizer included): the suite
#   clang_fuzz      clang, libFuzzer with the same sanitizers: each fuzzer
#                   briefly from its corpus
# Usage: test.sh [CONFIGURATION...]   (default: all, in the order above)
#   FUZZ_SECONDS  seconds per fuzzer (default 30; 0 skips clang_fuzz)
# A configuration is a function config_NAME; add one by writing the function
# and naming it in all_configs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}
all_configs=(gcc_release clang_release clang_sanitize clang_fuzz)

summary=$(mktemp)
timings=$(mktemp)
trap 'rm -f "$summary" "$timings"' EXIT

# configure_and_build DIR C_COMPILER CXX_COMPILER BUILD_TYPE [CMAKE_ARGS...]:
# configures and builds DIR with warnings as errors.
configure_and_build() {
  local dir=$1 cc=$2 cxx=$3 type=$4
  shift 4
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DTOLK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# run_suite DIR TIMEOUT: every test of DIR, one process each.
run_suite() {
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout "$2" | tee -a "$summary"
}

config_gcc_release() {
  configure_and_build build/gcc-release gcc g++ Release
  run_suite build/gcc-release 300
}

config_clang_release() {
  configure_and_build build/clang-release clang clang++ Release
  run_suite build/clang-release 300
}

config_clang_sanitize() {
  configure_and_build build/clang-asan clang clang++ Debug -DTOLK_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build/clang-asan 600
}

config_clang_fuzz() {
  if [ "$fuzz_seconds" = 0 ]; then
    echo "(skipped: FUZZ_SECONDS=0)"
    return
  fi
  configure_and_build build/clang-fuzz clang clang++ RelWithDebInfo -DTOLK_FUZZ=ON
  bash scripts/run-fuzzers.sh build/clang-fuzz "$fuzz_seconds" | tee -a "$summary"
}

configs=("$@")
[ ${#configs[@]} -eq 0 ] && configs=("${all_configs[@]}")
for name in "${configs[@]}"; do
  declare -F "config_$name" >/dev/null || { echo "test.sh: unknown configuration $name" >&2; exit 2; }
done
start_all=$SECONDS
for name in "${configs[@]}"; do
  echo "== $name"
  start=$SECONDS
  "config_$name"
  echo "$name: $((SECONDS - start)) s" >>"$timings"
done

# One closing block over the suites and the fuzzers (set -o pipefail has
# already stopped the script on any failure).
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2/p' "$summary" |
        awk '{s += $1} END {print s + 0}')
fuzzers=$(grep -c '^ok ' "$summary" || true)
echo "== all tests passed"
sed 's/^/time: /' "$timings"
echo "time: total $((SECONDS - start_all)) s on $jobs cores"
echo "summary: $((total + fuzzers)) passed, 0 failed"
