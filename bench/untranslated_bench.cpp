// The translation call on its most common path in programs that ship no
// catalog for the user's language: nothing is found and the message comes
// back.  Each benchmark also reports the heap allocations per call in the
// steady state (allocs_per_call), which must be 0.
//
// Runs in a temporary directory with UNIXROOT=T:, so the default catalog
// directory is a sandbox directory without catalogs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/alloc.h"
#include "tolk.h"

namespace {

// One name in LANGUAGE, or five; none of them has a catalog.
const char *language_list(int64_t names) {
  return names == 1 ? "xx_YY.UTF-8" : "xx_YY.UTF-8:yy:zz_ZZ@euro:ww_WW:vv";
}

void set_up_environment(int64_t names) {
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("UNIXROOT", "T:", 1);
  setenv("LANG", "xx_YY.UTF-8", 1);
  setenv("LANGUAGE", language_list(names), 1);
}

// Runs CALL in the benchmark loop after a warm-up (which makes whatever
// lasts for the process: the default directory, candidate nodes), and
// reports the allocations per call made after it.
template <typename Call>
void measure(benchmark::State &state, Call call) {
  set_up_environment(state.range(0));
  for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(call());
  tolk::fault::reset();
  for (auto _ : state) benchmark::DoNotOptimize(call());
  const double calls = static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(tolk::fault::attempts()) / calls);
  if (tolk::fault::attempts() != 0) state.SkipWithError("the steady state allocates");
}

void BM_gettext(benchmark::State &state) {
  measure(state, [] { return gettext__("Hello, world"); });
}

void BM_dgettext(benchmark::State &state) {
  measure(state, [] { return dgettext__("app", "Hello, world"); });
}

void BM_ngettext(benchmark::State &state) {
  uint32_t n = 0;
  measure(state, [&n] { return ngettext__("%u file", "%u files", n++ & 7); });
}

BENCHMARK(BM_gettext)->ArgName("names")->Arg(1)->Arg(5);
BENCHMARK(BM_dgettext)->ArgName("names")->Arg(1)->Arg(5);
BENCHMARK(BM_ngettext)->ArgName("names")->Arg(1)->Arg(5);

}  // namespace

int main(int argc, char **argv) {
  char sandbox[] = "/tmp/tolk-bench-XXXXXX";
  if (mkdtemp(sandbox) == nullptr || chdir(sandbox) != 0) {
    std::perror("tolk bench: sandbox");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Nothing was written in the sandbox.
  if (chdir("/") == 0) rmdir(sandbox);
  return 0;
}
