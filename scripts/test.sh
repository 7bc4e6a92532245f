#!/usr/bin/env bash
# Builds and runs every test, in configurations chosen so that both
# compilers and every optimisation level the project ships meet -Werror:
#   gcc_release     GCC, Release (-O3): the suite, with the install, subproject
#                   and package tests and the manual pages
#   clang_release   clang, Release (-O3): the same suite
#   clang_sanitize  clang, Debug, AddressSanitizer + UndefinedBehaviorSanitizer
#                   (LeakSanitizer included): the suite, on the thread-safe build
#                   (the two Release configurations test the default build)
#   threads         the thread-safe build's own tests (many threads, fork):
#                   clang with ThreadSanitizer, then GCC Release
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
all_configs=(gcc_release clang_release clang_sanitize threads clang_fuzz)

summary=$(mktemp)
timings=$(mktemp)
trap 'rm -f "$summary" "$timings"' EXIT

# configure DIR C_COMPILER CXX_COMPILER BUILD_TYPE [CMAKE_ARGS...]:
# configures DIR with warnings as errors.
configure() {
  local dir=$1 cc=$2 cxx=$3 type=$4
  shift 4
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DTOLK_WERROR=ON "$@" >/dev/null
}

# configure_and_build DIR C_COMPILER CXX_COMPILER BUILD_TYPE [CMAKE_ARGS...]:
# configures and builds all of DIR.
configure_and_build() {
  configure "$@"
  cmake --build "$1" -j "$jobs"
}

# run_suite DIR TIMEOUT [CTEST_ARGS...]: every test of DIR (or those the
# arguments select), one process each.
run_suite() {
  local dir=$1 timeout=$2
  shift 2
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout "$timeout" "$@" |
    tee -a "$summary"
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
  configure_and_build build/clang-asan clang clang++ Debug -DTOLK_SANITIZE=ON \
    -DTOLK_THREAD_SAFE=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build/clang-asan 600
}

# Many threads at once and fork() in the thread-safe build.  Only the library
# and the programs of tests/threads are built (the target tolk_threads_tests):
# the whole suite already runs on this build in clang_sanitize.  Under
# ThreadSanitizer any report of a race or a lock-order problem fails the
# test; the GCC Release build then compiles the same code with the other
# compiler at -O3 and runs the tests once more.
config_threads() {
  local options=(-DTOLK_THREAD_SAFE=ON -DTOLK_BUILD_TOOLS=OFF -DTOLK_BUILD_BENCH=OFF
                 -DTOLK_INSTALL=OFF)
  configure build/clang-tsan clang clang++ RelWithDebInfo "${options[@]}" -DTOLK_SANITIZE_THREAD=ON
  cmake --build build/clang-tsan -j "$jobs" --target tolk_threads_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_suite build/clang-tsan 300 -R '^threads\.'
  configure build/gcc-threads gcc g++ Release "${options[@]}"
  cmake --build build/gcc-threads -j "$jobs" --target tolk_threads_tests
  run_suite build/gcc-threads 300 -R '^threads\.'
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
