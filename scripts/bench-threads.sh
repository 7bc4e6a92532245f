#!/usr/bin/env bash
# The cost of the thread-safe build: builds the threads benchmark in the
# default and in the thread-safe build (release, benchmarks only), runs
# single-thread rounds of the two in turn and prints the ratio of their
# median and of their best hit rates (the best round is the one a busy
# neighbour disturbed least), the instructions per hit of each (callgrind, when
# valgrind is there: stable where timings on a shared machine are not),
# then the throughput curve of the thread-safe build.
#   ROUNDS   alternating single-thread rounds (default 15)
#   ROUND_SECONDS  seconds per round (default 0.3)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-15}
seconds=${ROUND_SECONDS:-0.3}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
for build in default threads; do
  flag=OFF; [ "$build" = threads ] && flag=ON
  cmake -S . -B "build/bench-$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTOLK_BUILD_TESTS=OFF -DTOLK_BUILD_TOOLS=OFF -DTOLK_THREAD_SAFE=$flag >/dev/null
  cmake --build "build/bench-$build" -j "$jobs" --target tolk_threads_bench >/dev/null
done
rate() { "build/bench-$1/bench/tolk_threads_bench" --threads 1 --seconds "$seconds" --rounds 1 |
         sed -n 's/^threads=1 hits_per_s=\([^ ]*\).*/\1/p'; }
default_rates=() threads_rates=()
for ((r = 0; r < rounds; ++r)); do
  default_rates+=("$(rate default)")
  threads_rates+=("$(rate threads)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3g..%.3g", lo, hi}'; }
d=$(median "${default_rates[@]}")
t=$(median "${threads_rates[@]}")
echo "single thread, $rounds rounds of ${seconds}s each, alternating:"
echo "  default      median $d hits/s (rounds $(spread "${default_rates[@]}"))"
echo "  thread-safe  median $t hits/s (rounds $(spread "${threads_rates[@]}"))"
best() { printf '%s\n' "$@" | sort -g | tail -1; }
db=$(best "${default_rates[@]}")
tb=$(best "${threads_rates[@]}")
awk -v d="$d" -v t="$t" -v db="$db" -v tb="$tb" 'BEGIN {
  printf "  time per hit, thread-safe / default: %.3f of the medians, %.3f of the best rounds" \
         " (goal <= 1.05)\n", d / t, db / tb }'
if command -v valgrind >/dev/null; then
  # Two runs that differ only in the number of hits: the difference is the
  # hits' own instructions, without the set-up.
  instructions() {
    local out total=()
    out=$(mktemp -d)
    for n in 20000 40000; do
      valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
        "build/bench-$1/bench/tolk_threads_bench" --calls $n 2>"$out/log" >/dev/null
      total+=("$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/log")")
    done
    rm -rf "$out"
    echo $(( (total[1] - total[0]) / 20000 ))
  }
  di=$(instructions default)
  ti=$(instructions threads)
  echo "  instructions per hit: default $di, thread-safe $ti" \
       "($(awk -v d="$di" -v t="$ti" 'BEGIN {printf "%.3f", t / d}'))"
fi
echo "thread-safe build, total throughput by threads:"
build/bench-threads/bench/tolk_threads_bench --threads 1,2,4,8 --seconds "$seconds" --rounds 5
