// Cost of the binding walk and the directory rules in a translation call.
//
//   Unbound/first:    a domain without a binding that sorts before the 50
//                     bound ones (the walk stops at the first record): the
//                     baseline.
//   Unbound/last:     one that sorts after them (the walk passes all 50).
//   BoundAmong50/N:   the same translation through domain N of 50 bound
//                     domains (0 first in the list, 49 last).
//   BoundRelative:    a domain bound to a relative directory, made
//                     absolute at every call (getcwd).
//   BindQuery:        bindtextdomain(domain, NULL) of a bound domain.
//
// Counter allocs/call: heap allocations per call in the steady state, which
// must be 0.  The ratio BoundAmong50/Unbound is what the binding adds.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "support/catalog_file.h"
#include "tolk.h"

namespace {

constexpr int kDomains = 50;
constexpr int kMessages = 200;

std::string bound_domain(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "bound%02d", i);
  return name;
}
std::string message_id(int i) { return "message number " + std::to_string(i); }

// A temporary directory with one catalog per domain under the standard
// directory of the drive T:, and the relative directory rel/ for one more.
struct Setup {
  bool ok = false;
  std::string dir;
  ~Setup() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  Setup() {
    char templ[] = "/tmp/tolk-bench-XXXXXX";
    if (!mkdtemp(templ)) return;
    dir = templ;
    if (chdir(templ) != 0) return;
    for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "OUTPUT_CHARSET", "X11ROOT"})
      unsetenv(v);
    setenv("UNIXROOT", "T:", 1);
    setenv("LANG", "de", 1);
    std::vector<tolk_test::CatalogEntry> entries{tolk_test::header_entry("")};
    for (int i = 0; i < kMessages; ++i)
      entries.push_back({message_id(i), "Nachricht " + std::to_string(i)});
    const std::string where = "T:/usr/share/locale/de/LC_MESSAGES/";
    for (int d = 0; d < kDomains; ++d)
      if (!tolk_test::write_catalog(where + bound_domain(d) + ".mo", entries)) return;
    for (const char *unbound : {"aaa", "unbound"})
      if (!tolk_test::write_catalog(where + unbound + ".mo", entries)) return;
    // X11ROOT naming a relative directory gives a relative binding.
    if (!tolk_test::write_catalog("rel/XFree86/lib/X11/locale/de/LC_MESSAGES/relative.mo", entries))
      return;
    // Bound in reverse order: each insertion walks the list.
    for (int d = kDomains - 1; d >= 0; --d)
      if (!bindtextdomain__(bound_domain(d).c_str(), "/opt/app/locale")) return;
    setenv("X11ROOT", "rel", 1);
    if (!bindtextdomain__("relative", "/XFree86/lib/X11/locale")) return;
    unsetenv("X11ROOT");
    const std::string probe = message_id(1);
    for (const char *domain : {"bound00", "bound49", "aaa", "unbound", "relative"})
      if (dcgettext__(domain, probe.c_str(), TOLK_LC_MESSAGES) == probe.c_str()) return;
    ok = true;
  }
};

Setup &setup() {
  static Setup s;
  return s;
}

const std::vector<std::string> &ids() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kMessages; ++i) out.push_back(message_id(i));
    return out;
  }();
  return v;
}

void translate(benchmark::State &state, const std::string &domain) {
  if (!setup().ok) {
    state.SkipWithError("could not set up the catalogs");
    return;
  }
  const auto &messages = ids();
  size_t i = 0;
  // Warm: every message of the domain found once.
  for (const auto &m : messages) benchmark::DoNotOptimize(dgettext__(domain.c_str(), m.c_str()));
  tolk::fault::reset();
  for (auto _ : state) {
    benchmark::DoNotOptimize(dgettext__(domain.c_str(), messages[i].c_str()));
    if (++i == messages.size()) i = 0;
  }
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(tolk::fault::attempts()), benchmark::Counter::kAvgIterations);
}

void BM_Unbound(benchmark::State &state) {
  translate(state, state.range(0) == 0 ? "aaa" : "unbound");
}
BENCHMARK(BM_Unbound)->ArgName("last")->Arg(0)->Arg(1);

void BM_BoundAmong50(benchmark::State &state) {
  translate(state, bound_domain(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BoundAmong50)->Arg(0)->Arg(25)->Arg(49);

void BM_BoundRelative(benchmark::State &state) { translate(state, "relative"); }
BENCHMARK(BM_BoundRelative);

void BM_BindQuery(benchmark::State &state) {
  if (!setup().ok) {
    state.SkipWithError("could not set up the catalogs");
    return;
  }
  tolk::fault::reset();
  for (auto _ : state) benchmark::DoNotOptimize(bindtextdomain__("bound25", nullptr));
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(tolk::fault::attempts()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BindQuery);

}  // namespace

BENCHMARK_MAIN();
