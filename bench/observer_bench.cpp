// Cost of the observer seam that `tolk explain` uses.
//
//  - Lookup/NoObserver: a translation found through dcgettext__ with no
//    observer set, the state of every application.
//  - Lookup/CountingObserver: the same lookup with an observer that only
//    counts; reports the events per call, which is how many times the
//    unset seam's branch runs in the lookup above.
//  - Report/Unset: one report with no observer, the branch alone; times
//    the events per call it is what the seam adds to a lookup.
//
// The catalog lies in a temporary sandbox reached as UNIXROOT=T: with
// LANG=de_DE (one fallback before the catalog, as in most installations).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/observer.h"
#include "support/catalog_file.h"
#include "tolk.h"

namespace {

constexpr const char *kDomain = "observed";

// The sandbox and its catalog, made once.
void prepare() {
  static const bool ready = [] {
    char name[] = "/tmp/tolk-observer-bench-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0) std::abort();
    for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "OUTPUT_CHARSET"})
      unsetenv(v);
    setenv("UNIXROOT", "T:", 1);
    setenv("LANG", "de_DE", 1);
    std::vector<tolk_test::CatalogEntry> entries = {tolk_test::header_entry("")};
    for (int i = 0; i < 100; ++i)
      entries.push_back({"message " + std::to_string(i), "Nachricht " + std::to_string(i)});
    if (!tolk_test::write_catalog(
            std::string("T:/usr/share/locale/de/LC_MESSAGES/") + kDomain + ".mo", entries))
      std::abort();
    return true;
  }();
  (void)ready;
}

void count_event(void *context, tolk::observe::Event, const char *, const char *) {
  ++*static_cast<uint64_t *>(context);
}

void Lookup(benchmark::State &state, bool observed) {
  prepare();
  const char *message = "message 42";
  if (dcgettext__(kDomain, message, TOLK_LC_MESSAGES) == message) {
    state.SkipWithError("no translation found: the lookup chain is not complete");
    return;
  }
  uint64_t events = 0;
  tolk::observe::Observer counter{count_event, &events};
  if (observed) tolk::observe::install(&counter);
  for (auto _ : state) benchmark::DoNotOptimize(dcgettext__(kDomain, message, TOLK_LC_MESSAGES));
  tolk::observe::install(nullptr);
  if (observed)
    state.counters["events_per_call"] =
        static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(Lookup, NoObserver, false);
BENCHMARK_CAPTURE(Lookup, CountingObserver, true);

void Report_Unset(benchmark::State &state) {
  tolk::observe::install(nullptr);
  const char *text = "x";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    tolk::observe::report(tolk::observe::Event::kCandidate, text, text);
    benchmark::ClobberMemory();  // the observer pointer is read afresh each time
  }
}
BENCHMARK(Report_Unset);

}  // namespace

BENCHMARK_MAIN();
