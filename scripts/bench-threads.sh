#!/usr/bin/env bash
# The cost of the thread-safe build: builds the threads benchmark in the
# default and in the thread-safe build (release, benchmarks only), runs
# single-thread rounds of the two in pairs and prints the median ratio of
# their hit rates, the instructions per hit of each (callgrind, when
# valgrind is there: stable where timings on a shared machine are not),
# then the throughput curve of the thread-safe build.
#   ROUNDS   pairs of single-thread rounds (default 15)
#   BENCH_CPU  the processor of the single-thread rounds (default the last)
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
# Both programs run on the same processor (BENCH_CPU, default the last one),
# one right after the other, so that each pair of rounds meets the same
# neighbours; the ratio is the median over the pairs.
cpu=${BENCH_CPU:-$(( $(nproc) - 1 ))}
rate() {
  taskset -c "$cpu" "build/bench-$1/bench/tolk_threads_bench" --threads 1 --seconds "$seconds" \
    --rounds 1 | sed -n 's/^threads=1 hits_per_s=\([^ ]*\).*/\1/p'
}
pairs=()
for ((r = 0; r < rounds; ++r)); do
  d=$(rate default)
  t=$(rate threads)
  pairs+=("$d $t")
done
echo "single thread, $rounds pairs of rounds of ${seconds}s each on processor $cpu:"
printf '%s\n' "${pairs[@]}" | awk '
  { d[NR] = $1; t[NR] = $2; r[NR] = $1 / $2 }
  function median(a, n,   i, j, v) {
    for (i = 2; i <= n; ++i) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; --j) a[j + 1] = a[j]; a[j + 1] = v }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    n = NR
    for (i = 1; i <= n; ++i) { dd[i] = d[i]; tt[i] = t[i] }
    printf "  default      median %.3g hits/s\n", median(dd, n)
    printf "  thread-safe  median %.3g hits/s\n", median(tt, n)
    printf "  time per hit, thread-safe / default: %.3f, the median of the pairs (goal <= 1.05)\n", median(r, n)
  }'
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
