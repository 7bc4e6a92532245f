// The table of plural rules against ICU, where its rules come from: every
// locale's expression, read by the library's own parser and evaluated by
// its own evaluator, puts each count into the form of the category ICU
// chooses, for every count up to 10000 and for large counts up to
// 4294967295; the table knows exactly ICU's locales; and it is what the
// generator writes from this ICU.
#include <sys/wait.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>
#include <unicode/uvernum.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/plural_rules.h"
#include "plural/plural.h"
#include "support/fixture.h"
#include "tolk.h"

namespace tolk_test {
namespace {

using tolk::authoring::PluralRule;

constexpr const char *kCategories[] = {"zero", "one", "two", "few", "many", "other"};

std::vector<std::string> words(const char *text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The counts every rule is tried with: all up to 10000, then large ones:
// each multiple of 100000 and the count after it (rules test n % 100000
// and n % 1000000), the last thousand counts, the powers of two and their
// neighbours, and spread ones from a fixed generator.
std::vector<uint32_t> counts() {
  std::vector<uint32_t> out;
  for (uint32_t n = 0; n <= 10000; ++n) out.push_back(n);
  for (uint64_t n = 100000; n <= UINT32_MAX; n += 100000) {
    out.push_back(static_cast<uint32_t>(n));
    out.push_back(static_cast<uint32_t>(n + 1));
  }
  for (uint32_t k = 0; k < 1000; ++k) out.push_back(UINT32_MAX - k);
  for (int bit = 14; bit < 32; ++bit)
    for (int64_t d = -1; d <= 1; ++d) out.push_back(static_cast<uint32_t>((1ll << bit) + d));
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    out.push_back(static_cast<uint32_t>(state >> 32));
  }
  return out;
}

std::string icu_rules(const icu::PluralRules &rules) {
  std::string text;
  rules.getRules().toUTF8String(text);
  return text;
}

TEST(PluralTableTest, EveryRuleSplitsTheCountsAsIcuDoes) {
  const std::vector<uint32_t> tried = counts();
  // Locales that share ICU's rules and the table's forms and expression
  // give the same answers: each such row is tried once.
  std::set<std::string> done;
  for (const PluralRule &rule : tolk::authoring::plural_rules()) {
    SCOPED_TRACE(std::string(rule.locale) + ": " + rule.expression);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> icu(icu::PluralRules::forLocale(
        icu::Locale(rule.locale), UPLURAL_TYPE_CARDINAL, status));
    ASSERT_TRUE(U_SUCCESS(status));

    // The forms are categories, in CLDR's order, one per form.
    const std::vector<std::string> forms = words(rule.forms);
    ASSERT_EQ(forms.size(), rule.nplurals);
    size_t order = 0;
    for (const std::string &f : forms) {
      size_t k = order;
      while (k < std::size(kCategories) && f != kCategories[k]) ++k;
      ASSERT_LT(k, std::size(kCategories)) << "category " << f << " out of order";
      order = k + 1;
    }

    const std::string header = std::string(tolk::authoring::plural_forms_value(rule));
    EXPECT_EQ(header, "nplurals=" + std::to_string(rule.nplurals) + "; plural=" +
                          rule.expression + ";");
    plural_parse_context context{header.c_str() + header.find("plural=") + 7, nullptr};
    ASSERT_EQ(gettextparse__(&context), 0);
    std::unique_ptr<plural_expr, void (*)(plural_expr *)> tree(context.tree, gettext_free_exp__);

    if (!done.insert(icu_rules(*icu) + '\n' + rule.forms + '\n' + rule.expression).second)
      continue;
    std::vector<bool> reached(forms.size());
    size_t wrong = 0;
    for (uint32_t n : tried) {
      const uint32_t form = tolk::plural_evaluate(tree.get(), n);
      std::string category;
      icu->select(static_cast<double>(n)).toUTF8String(category);
      if (form >= forms.size() || forms[form] != category) {
        if (++wrong <= 5)
          ADD_FAILURE() << "n = " << n << ": form " << form << ", ICU says " << category;
        continue;
      }
      reached[form] = true;
    }
    EXPECT_EQ(wrong, 0u);
    for (size_t f = 0; f < forms.size(); ++f)
      EXPECT_TRUE(reached[f]) << "no count tried takes form " << f << " (" << forms[f] << ")";
  }
}

TEST(PluralTableTest, HoldsExactlyTheLocalesIcuHasRulesFor) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> all(icu::PluralRules::getAvailableLocales(status));
  ASSERT_TRUE(U_SUCCESS(status));
  std::set<std::string> icu_locales;
  while (const char *name = all->next(nullptr, status))
    if (std::string(name) != "root") icu_locales.insert(name);
  std::set<std::string> table;
  std::string previous;
  for (const PluralRule &rule : tolk::authoring::plural_rules()) {
    EXPECT_LT(previous, rule.locale) << "the table is sorted by locale";
    previous = rule.locale;
    table.insert(rule.locale);
  }
  EXPECT_EQ(table, icu_locales);
}

// The committed table is the generator's output for this ICU; another
// release of ICU may bring other rules, and the table is made anew then.
TEST(PluralTableTest, IsWhatTheGeneratorWrites) {
  if (std::string(tolk::authoring::kPluralTableIcuVersion) != U_ICU_VERSION)
    GTEST_SKIP() << "the table comes from ICU " << tolk::authoring::kPluralTableIcuVersion
                 << ", this is ICU " << U_ICU_VERSION
                 << ": run scripts/generate-plural-table.sh";
  FILE *pipe = popen(TOLK_PLURAL_TABLE_GENERATOR, "r");
  ASSERT_NE(pipe, nullptr);
  std::string written;
  char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, pipe)) > 0;) written.append(block, n);
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_TRUE(written == read_file(TOLK_SOURCE_DIR "/authoring/plural_table.cpp"))
      << "authoring/plural_table.cpp differs from what scripts/generate-plural-table.sh writes";
}

}  // namespace
}  // namespace tolk_test
