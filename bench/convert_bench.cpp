// Cost of converted translations.  A converted translation found again
// should cost about what an unconverted one costs (the converted copy is
// cached); the first conversion of a message is measured on its own.
//
//   Lookup*: whole translation calls, catalogs in a temporary directory,
//            one domain without conversion and one converting UTF-8 to
//            ISO-8859-1.
//   Step*:   the conversion step alone on a catalog record.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "support/catalog_file.h"
#include "tolk.h"

namespace {

constexpr int kMessages = 2000;

std::string message_id(int i) { return "message number " + std::to_string(i); }
std::string translation(int i) {
  return "\xC3\x9C" "bersetzung Nummer " + std::to_string(i) + " mit \xC3\xA4\xC3\xB6\xC3\xBC";
}

// A temporary directory holding LC_MESSAGES catalogs "plain" (no charset in
// its header: no conversion) and "conv" (UTF-8, bound to ISO-8859-1).
struct Catalogs {
  bool ok = false;
  std::string dir;
  ~Catalogs() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  Catalogs() {
    char templ[] = "/tmp/tolk-bench-XXXXXX";
    if (!mkdtemp(templ)) return;
    dir = templ;
    if (chdir(templ) != 0) return;
    for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "OUTPUT_CHARSET"}) unsetenv(v);
    setenv("UNIXROOT", "T:", 1);
    setenv("LANG", "de_DE", 1);
    std::vector<tolk_test::CatalogEntry> plain{tolk_test::header_entry("")};
    std::vector<tolk_test::CatalogEntry> conv{tolk_test::header_entry("UTF-8")};
    for (int i = 0; i < kMessages; ++i) {
      plain.push_back({message_id(i), translation(i)});
      conv.push_back({message_id(i), translation(i)});
    }
    const std::string where = "T:/usr/share/locale/de_DE/LC_MESSAGES/";
    if (!tolk_test::write_catalog(where + "plain.mo", plain) ||
        !tolk_test::write_catalog(where + "conv.mo", conv))
      return;
    bind_textdomain_codeset__("conv", "ISO-8859-1");
    const std::string probe = message_id(1);
    const char *p = dcgettext__("plain", probe.c_str(), TOLK_LC_MESSAGES);
    const char *c = dcgettext__("conv", probe.c_str(), TOLK_LC_MESSAGES);
    ok = p != probe.c_str() && c != probe.c_str() && p[0] != c[0];
  }
};

Catalogs &catalogs() {
  static Catalogs c;
  return c;
}

std::vector<std::string> &ids() {
  static std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kMessages; ++i) out.push_back(message_id(i));
    return out;
  }();
  return v;
}

void lookup_again(benchmark::State &state, const char *domain) {
  if (!catalogs().ok) {
    state.SkipWithError("catalogs are not found by the lookup");
    return;
  }
  const auto &m = ids();
  for (int i = 0; i < kMessages; ++i) dcgettext__(domain, m[i].c_str(), TOLK_LC_MESSAGES);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dcgettext__(domain, m[i].c_str(), TOLK_LC_MESSAGES));
    if (++i == kMessages) i = 0;
  }
}

void BM_LookupUnconverted(benchmark::State &state) { lookup_again(state, "plain"); }
void BM_LookupConvertedAgain(benchmark::State &state) { lookup_again(state, "conv"); }

// Each iteration finds a message not converted yet; after every message was
// converted, a codeset change (outside the timing, with the setup it causes)
// starts a fresh table.
void BM_LookupFirstConversion(benchmark::State &state) {
  if (!catalogs().ok) {
    state.SkipWithError("catalogs are not found by the lookup");
    return;
  }
  const auto &m = ids();
  // Storing the codeset already bound changes nothing: alternate two.
  const char *codesets[] = {"ISO-8859-15", "ISO-8859-1"};
  int round = 0;
  int i = kMessages;
  for (auto _ : state) {
    if (i == kMessages) {
      state.PauseTiming();
      bind_textdomain_codeset__("conv", codesets[round++ % 2]);
      dcgettext__("conv", m[0].c_str(), TOLK_LC_MESSAGES);  // the new setup
      i = 1;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(dcgettext__("conv", m[i].c_str(), TOLK_LC_MESSAGES));
    ++i;
  }
}

// The conversion step on a record: TO <- UTF-8, or no conversion.
struct Record {
  domain_catalog catalog{};
  catalog_file *node;
  std::vector<std::string> texts;
  explicit Record(const char *to) {
    catalog.string_count = kMessages;
    catalog.converter = to ? iconv_open(to, "UTF-8") : tolk::no_converter();
    node = static_cast<catalog_file *>(calloc(1, sizeof(catalog_file) + sizeof(catalog_file *)));
    node->settled = 1;
    node->catalog = &catalog;
    for (int i = 0; i < kMessages; ++i) texts.push_back(translation(i));
  }
  ~Record() {
    _nl_free_domain_conv(&catalog);
    free(node);
  }
  const char *step(int i) {
    size_t length;
    return tolk::convert_translation(node, nullptr, static_cast<uint32_t>(i), texts[i].c_str(),
                                     texts[i].size() + 1, &length);
  }
};

void step_again(benchmark::State &state, const char *to) {
  Record r(to);
  for (int i = 0; i < kMessages; ++i) r.step(i);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.step(i));
    if (++i == kMessages) i = 0;
  }
}

void BM_StepUnconverted(benchmark::State &state) { step_again(state, nullptr); }
void BM_StepConvertedAgain(benchmark::State &state) { step_again(state, "ISO-8859-1//TRANSLIT"); }

void BM_StepFirstConversion(benchmark::State &state) {
  Record r("ISO-8859-1//TRANSLIT");
  int i = kMessages;
  for (auto _ : state) {
    if (i == kMessages) {
      state.PauseTiming();
      _nl_free_domain_conv(&r.catalog);
      r.catalog.converter = iconv_open("ISO-8859-1//TRANSLIT", "UTF-8");
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(r.step(i));
    ++i;
  }
}

BENCHMARK(BM_LookupUnconverted);
BENCHMARK(BM_LookupConvertedAgain);
BENCHMARK(BM_LookupFirstConversion);
BENCHMARK(BM_StepUnconverted);
BENCHMARK(BM_StepConvertedAgain);
BENCHMARK(BM_StepFirstConversion);

}  // namespace

BENCHMARK_MAIN();
