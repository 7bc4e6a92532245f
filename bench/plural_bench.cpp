// Plural rule benchmarks.
//
//  - Parse/RULE: parsing a catalog header's rule into a tree and releasing
//    it (what loading a catalog pays once).
//  - Evaluate/RULE: choosing the form for counts 0..999 in turn with the
//    parsed rule; "ns_per_call" is the cost of one evaluation and
//    "allocs_per_call" must be 0.
//  - EvaluateDefault: the constant default rule n != 1.
//  - EvaluateChain/N: a left-associative chain n+n+...+n of N terms, the
//    deepest tree a rule can make: evaluation stays O(N log N) without deep
//    recursion or allocation.
//  - ParseTooLong/N: a chain past the longest rule the parser takes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/alloc.h"
#include "plural/plural.h"
#include "tolk.h"

namespace {

struct Named {
  const char *name;
  const char *rule;
};

const Named kRules[] = {
    {"one_form", "0;"},
    {"n_ne_1", "n != 1;"},
    {"n_gt_1", "n > 1;"},
    {"czech", "(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;"},
    {"russian",
     "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;"},
    {"polish", "n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2;"},
    {"irish", "n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 :(n>6 && n<11) ? 3 : 4;"},
    {"arabic",
     "n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;"},
};

plural_expr *parse_or_die(const char *rule, benchmark::State &state) {
  plural_parse_context ctx{rule, nullptr};
  if (gettextparse__(&ctx) != 0) {
    state.SkipWithError("rule does not parse");
    return nullptr;
  }
  return ctx.tree;
}

void BM_Parse(benchmark::State &state, const char *rule) {
  for (auto _ : state) {
    plural_parse_context ctx{rule, nullptr};
    benchmark::DoNotOptimize(gettextparse__(&ctx));
    gettext_free_exp__(ctx.tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::char_traits<char>::length(rule)));
}

// Evaluates RULE for counts 0..999 in turn and reports the cost per call.
void evaluate_counts(benchmark::State &state, const plural_expr *rule) {
  uint32_t n = 0;
  tolk::fault::reset();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tolk::plural_evaluate(rule, n));
    n = n == 999 ? 0 : n + 1;
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["ns_per_call"] =
      benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_call"] = static_cast<double>(tolk::fault::attempts()) / calls;
}

void BM_Evaluate(benchmark::State &state, const char *rule) {
  plural_expr *tree = parse_or_die(rule, state);
  if (tree == nullptr) return;
  evaluate_counts(state, tree);
  gettext_free_exp__(tree);
}

void BM_EvaluateDefault(benchmark::State &state) {
  evaluate_counts(state, tolk::plural_default_rule());
}
BENCHMARK(BM_EvaluateDefault);

void BM_EvaluateChain(benchmark::State &state) {
  const auto terms = static_cast<size_t>(state.range(0));
  std::string rule = "n";
  for (size_t i = 1; i < terms; ++i) rule += "+n";
  plural_expr *tree = parse_or_die(rule.c_str(), state);
  if (tree == nullptr) return;
  evaluate_counts(state, tree);
  state.counters["ns_per_term"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(terms),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  gettext_free_exp__(tree);
}
// 16384 terms: the longest chain a rule within the parser's bound holds.
BENCHMARK(BM_EvaluateChain)->Arg(1000)->Arg(16384)->Unit(benchmark::kMicrosecond);

// A rule longer than the parser takes, n+n+...+n of N terms: refused
// before anything is built, at a cost that does not grow with N
// ("allocs_per_call" 0), where the tree of a million terms took 97 MB.
void BM_ParseTooLong(benchmark::State &state) {
  const auto terms = static_cast<size_t>(state.range(0));
  std::string rule = "n";
  for (size_t i = 1; i < terms; ++i) rule += "+n";
  tolk::fault::reset();
  for (auto _ : state) {
    plural_parse_context ctx{rule.c_str(), nullptr};
    if (gettextparse__(&ctx) != 1) state.SkipWithError("rule was not refused");
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(tolk::fault::attempts()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseTooLong)->Arg(16385)->Arg(1000000);

// One registration per common rule.
const bool kRegistered = [] {
  for (const Named &r : kRules) {
    benchmark::RegisterBenchmark((std::string("Parse/") + r.name).c_str(), BM_Parse, r.rule);
    benchmark::RegisterBenchmark((std::string("Evaluate/") + r.name).c_str(), BM_Evaluate,
                                 r.rule);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
