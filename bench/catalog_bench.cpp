// Catalog benchmarks.
//
//  - Hit/N: a translation found through dgettext in a catalog of N messages
//    (100, 10 000, 200 000), with the allocations per call (must be 0) and
//    the ratio to the ideal baseline measured in the same run.
//  - Search/N: the same ids through _nl_find_msg alone, on a node made here.
//  - Ideal/N: a minimal hash probe with strcmp over the same image, no
//    checks at all: what a search cannot beat.
//  - FirstLookup: loading a catalog of about 10 MB and finding one message
//    in it, against a plain read() of the same file (ratio reported).
//
// Search cost should not grow with N.  Catalogs are written into a
// temporary sandbox reached as UNIXROOT=T: with LANG=de.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "ideal_probe.h"
#include "support/catalog_node.h"
#include "support/catalog_file.h"
#include "tolk.h"

namespace {

constexpr size_t kIds = 1024;  // ids cycled through by the lookups

char g_sandbox[] = "/tmp/tolk-catalog-bench-XXXXXX";

// Makes the sandbox the working directory once; it is removed at exit.
void sandbox() {
  static const bool made = [] {
    if (mkdtemp(g_sandbox) == nullptr || chdir(g_sandbox) != 0) std::abort();
    for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "OUTPUT_CHARSET"})
      unsetenv(v);
    setenv("UNIXROOT", "T:", 1);
    setenv("LANG", "de", 1);
    std::atexit([] { std::filesystem::remove_all(g_sandbox); });
    return true;
  }();
  (void)made;
}

struct Catalog {
  std::string domain;
  std::string path;
  std::string image;
  std::vector<std::string> ids;  // kIds ids spread over the catalog
};

// Message I of a generated catalog (TAIL makes entries longer).
std::string message_id(size_t i, const char *tail = "") {
  char text[96];
  std::snprintf(text, sizeof text, "Message number %zu of the catalog%s", i, tail);
  return text;
}

const Catalog &catalog_of(size_t n, const char *tail = "") {
  static std::map<std::pair<size_t, std::string>, Catalog> made;
  auto [it, fresh] = made.try_emplace({n, tail});
  Catalog &c = it->second;
  if (!fresh) return c;
  sandbox();
  c.domain = "bench" + std::to_string(n) + (tail[0] ? "big" : "");
  c.path = "T:/usr/share/locale/de/LC_MESSAGES/" + c.domain + ".mo";
  std::vector<tolk_test::CatalogEntry> entries;
  entries.reserve(n + 1);
  // No charset in the header: the catalog needs no conversion.
  entries.push_back(tolk_test::header_entry("", "nplurals=2; plural=n != 1;"));
  for (size_t i = 0; i < n; ++i)
    entries.push_back({message_id(i, tail), "Nachricht Nummer " + std::to_string(i) + tail});
  c.image = tolk_test::build_catalog(entries);
  if (!tolk_test::write_catalog_bytes(c.path, c.image)) std::abort();
  for (size_t k = 0; k < kIds; ++k) c.ids.push_back(message_id(k * n / kIds, tail));
  return c;
}

using Ideal = tolk_bench::IdealProbe;

using Clock = std::chrono::steady_clock;

// Nanoseconds per lookup of the ideal search over C's ids, ROUNDS times.
double ideal_ns(const Catalog &c, size_t rounds) {
  const Ideal ideal(c.image);
  const auto start = Clock::now();
  for (size_t i = 0; i < rounds; ++i) benchmark::DoNotOptimize(ideal.find(c.ids[i % kIds].c_str()));
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(rounds);
}

// Runs LOOKUP over C's ids for the benchmark's iterations, then reports the
// allocations per call and the ratio to the ideal search.
template <typename Lookup>
void measure(benchmark::State &state, const Catalog &c, Lookup lookup) {
  if (lookup(c.ids[0].c_str()) == c.ids[0].c_str()) {
    state.SkipWithError("no translation found: the lookup chain is not complete");
    return;
  }
  const uint64_t allocations = tolk::fault::attempts();
  size_t i = 0;
  const auto start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(lookup(c.ids[i++ % kIds].c_str()));
  const double own = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                     static_cast<double>(state.iterations());
  const double calls = static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] =
      static_cast<double>(tolk::fault::attempts() - allocations) / calls;
  const double ideal = ideal_ns(c, state.iterations());
  state.counters["ideal_ns"] = ideal;
  state.counters["x_ideal"] = own / ideal;
}

void Hit(benchmark::State &state) {
  const Catalog &c = catalog_of(static_cast<size_t>(state.range(0)));
  const char *domain = c.domain.c_str();
  measure(state, c, [domain](const char *id) -> const char * { return dgettext__(domain, id); });
}
BENCHMARK(Hit)->Arg(100)->Arg(10000)->Arg(200000);

void Search(benchmark::State &state) {
  const Catalog &c = catalog_of(static_cast<size_t>(state.range(0)));
  tolk_test::OwnedNode node(c.path);
  catalog_file *n = node.get();
  measure(state, c, [n](const char *id) -> const char * {
    size_t length;
    const char *t = _nl_find_msg(n, nullptr, id, &length);
    return t ? t : id;
  });
}
BENCHMARK(Search)->Arg(100)->Arg(10000)->Arg(200000);

void IdealSearch(benchmark::State &state) {
  const Catalog &c = catalog_of(static_cast<size_t>(state.range(0)));
  const Ideal ideal(c.image);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ideal.find(c.ids[i++ % kIds].c_str()));
}
BENCHMARK(IdealSearch)->Arg(100)->Arg(10000)->Arg(200000);

// Nanoseconds for open, fstat, one block, read() to the end, close, free.
double plain_read_ns(const std::string &path) {
  const auto start = Clock::now();
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) std::abort();
  char *block = static_cast<char *>(std::malloc(static_cast<size_t>(st.st_size)));
  size_t done = 0;
  while (done < static_cast<size_t>(st.st_size)) {
    const ssize_t n = read(fd, block + done, static_cast<size_t>(st.st_size) - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  benchmark::DoNotOptimize(block[done / 2]);
  std::free(block);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void FirstLookup(benchmark::State &state) {
  // About 10 MB: 50 000 messages with long ids and translations.
  const Catalog &c =
      catalog_of(50000, ", with a tail that makes each entry about as long as a real one");
  const std::string &id = c.ids[kIds / 2];
  double load_total = 0, read_total = 0;
  for (auto _ : state) {
    tolk_test::OwnedNode node(c.path);
    const auto start = Clock::now();
    size_t length;
    benchmark::DoNotOptimize(_nl_find_msg(node.get(), nullptr, id.c_str(), &length));
    load_total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.PauseTiming();
    if (node.catalog() == nullptr) {
      state.SkipWithError("the catalog did not load");
      break;
    }
    node.discard();
    read_total += plain_read_ns(c.path);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(c.image.size()) / 1e6;
  if (read_total > 0) state.counters["x_plain_read"] = load_total / read_total;
}
BENCHMARK(FirstLookup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
