// Translation hits from several threads at once.
//
//   tolk_threads_bench [--threads 1,2,4,8] [--seconds S] [--rounds R]
//   tolk_threads_bench --calls N
//
// Each thread cycles through 1 024 ids of a catalog of 10 000 messages with
// dgettext__ (a steady-state hit: the catalog is loaded before the clock
// starts).  Rounds are interleaved over the thread counts, so that a
// neighbour's load on a shared machine spreads over all of them; each line
// gives the median total throughput of a count and the spread of its
// rounds:
//
//   threads=4 hits_per_s=8.1e+06 min=7.9e+06 max=8.3e+06 ns_per_hit=123.4
//
// ns_per_hit is per thread (the time one hit takes its caller).  With
// --calls the program makes N hits in one thread and prints nothing else:
// run under callgrind with two values of N, the difference of the counts
// is the instructions of the hits alone.  The
// default build has no lock, so it runs one thread only; scripts/
// bench-threads.sh builds both and divides their single-thread figures.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/catalog_file.h"
#include "tolk.h"

namespace {

#if TOLK_THREAD_SAFE
constexpr bool kThreadSafe = true;
#else
constexpr bool kThreadSafe = false;
#endif

constexpr size_t kMessages = 10000;
constexpr size_t kIds = 1024;
constexpr const char kDomain[] = "threadbench";

char sandbox_path[] = "/tmp/tolk-threads-bench-XXXXXX";

std::string message_id(size_t i) {
  char text[64];
  std::snprintf(text, sizeof text, "Message number %zu of the catalog", i);
  return text;
}

// The catalog under T:/usr/share/locale/de in a sandbox that is the
// working directory, with UNIXROOT=T: and LANG=de; the ids to cycle through.
std::vector<std::string> set_up() {
  if (mkdtemp(sandbox_path) == nullptr || chdir(sandbox_path) != 0) std::abort();
  for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "OUTPUT_CHARSET"})
    unsetenv(v);
  setenv("UNIXROOT", "T:", 1);
  setenv("LANG", "de", 1);
  std::atexit([] { std::filesystem::remove_all(sandbox_path); });
  std::vector<tolk_test::CatalogEntry> entries;
  entries.push_back(tolk_test::header_entry("", "nplurals=2; plural=n != 1;"));
  for (size_t i = 0; i < kMessages; ++i)
    entries.push_back({message_id(i), "Nachricht Nummer " + std::to_string(i)});
  const std::string path = std::string("T:/usr/share/locale/de/LC_MESSAGES/") + kDomain + ".mo";
  if (!tolk_test::write_catalog(path, entries)) std::abort();
  std::vector<std::string> ids;
  for (size_t k = 0; k < kIds; ++k) ids.push_back(message_id(k * kMessages / kIds));
  return ids;
}

struct Figure {
  double hits_per_s;  // all threads together
  double ns_per_hit;  // as one caller sees it
};

// THREADS threads translating for SECONDS; all start together.
Figure run(const std::vector<std::string> &ids, unsigned threads, double seconds) {
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<uint64_t> counts(threads, 0);
  std::vector<double> elapsed(threads, 0);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      size_t i = t * 131;
      uint64_t n = 0;
      // Outside the clock: the thread's first call.
      benchmark::DoNotOptimize(dgettext__(kDomain, ids[0].c_str()));
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) {
      }
      const auto start = std::chrono::steady_clock::now();
      while (!stop.load(std::memory_order_relaxed)) {
        for (int k = 0; k < 64; ++k)
          benchmark::DoNotOptimize(dgettext__(kDomain, ids[i++ % kIds].c_str()));
        n += 64;
      }
      elapsed[t] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      counts[t] = n;
    });
  }
  while (ready.load() != threads) std::this_thread::yield();
  go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (auto &thread : pool) thread.join();
  double hits_per_s = 0, ns = 0;
  for (unsigned t = 0; t < threads; ++t) {
    hits_per_s += static_cast<double>(counts[t]) / elapsed[t];
    ns += elapsed[t] * 1e9 / static_cast<double>(counts[t]);
  }
  return {hits_per_s, ns / threads};
}

std::vector<unsigned> parse_counts(const char *text) {
  std::vector<unsigned> counts;
  for (const char *p = text; *p;) {
    char *end;
    const unsigned long n = std::strtoul(p, &end, 10);
    if (end == p || n == 0 || n > 256) return {};
    counts.push_back(static_cast<unsigned>(n));
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return {};
  }
  return counts;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<unsigned> counts = {1, 2, 4, 8};
  double seconds = 0.5;
  int rounds = 5;
  unsigned long calls = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--threads") == 0)
      counts = parse_counts(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--calls") == 0)
      calls = std::strtoul(argv[i + 1], nullptr, 10);
    else
      counts.clear();
  }
  if (counts.empty() || seconds <= 0 || rounds <= 0 || (argc % 2) == 0) {
    std::fprintf(stderr, "usage: %s [--threads 1,2,4,8] [--seconds S] [--rounds R] | --calls N\n",
                 argv[0]);
    return 2;
  }
  if (!kThreadSafe && calls == 0 &&
      std::any_of(counts.begin(), counts.end(), [](unsigned n) { return n != 1; })) {
    std::fprintf(stderr, "%s: the default build has no lock: one thread only\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> ids = set_up();
  if (std::strcmp(dgettext__(kDomain, ids[1].c_str()), ids[1].c_str()) == 0) {
    std::fprintf(stderr, "%s: no translation found\n", argv[0]);
    return 1;
  }
  if (calls != 0) {
    for (unsigned long i = 0; i < calls; ++i)
      benchmark::DoNotOptimize(dgettext__(kDomain, ids[i % kIds].c_str()));
    return 0;
  }
  std::vector<std::vector<Figure>> figures(counts.size());
  for (int r = 0; r < rounds; ++r)
    for (size_t c = 0; c < counts.size(); ++c) figures[c].push_back(run(ids, counts[c], seconds));
  std::printf("build=%s rounds=%d seconds=%g\n", kThreadSafe ? "thread-safe" : "default",
              rounds, seconds);
  for (size_t c = 0; c < counts.size(); ++c) {
    auto &f = figures[c];
    std::sort(f.begin(), f.end(),
              [](const Figure &a, const Figure &b) { return a.hits_per_s < b.hits_per_s; });
    const Figure &median = f[f.size() / 2];
    std::printf("threads=%u hits_per_s=%.4g min=%.4g max=%.4g ns_per_hit=%.1f\n", counts[c],
                median.hits_per_s, f.front().hits_per_s, f.back().hits_per_s, median.ns_per_hit);
  }
  return 0;
}
