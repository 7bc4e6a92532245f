// Category names and the choice of the locale list from the environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "lookup/lookup.h"
#include "support/fixture.h"

namespace {

using tolk_test::TolkTest;

class LocaleSelectTest : public TolkTest {};

// Any number without a name of its own must give "LC_XXX", never a null pointer or a neighbour's
// name. The rows 6 and 1728 lie right beside known numbers, and -1 and the two INT32 limits would
// expose a table indexed without a range check.
TEST_F(LocaleSelectTest, CategoryNamesFollowTheLibrarysNumbers) {
  const struct {
    int32_t number;
    const char *name;
  } cases[] = {
      {0, "LC_ALL"},      {1, "LC_COLLATE"},   {2, "LC_CTYPE"},   {3, "LC_MONETARY"},
      {4, "LC_NUMERIC"},  {5, "LC_TIME"},      {1729, "LC_MESSAGES"},
      // The host's LC_MESSAGES (5 on Linux) is not this library's.
      {6, "LC_XXX"},      {42, "LC_XXX"},      {-1, "LC_XXX"},    {1728, "LC_XXX"},
      {INT32_MIN, "LC_XXX"}, {INT32_MAX, "LC_XXX"},
  };
  for (const auto &c : cases) EXPECT_STREQ(tolk::category_name_of(c.number), c.name) << c.number;
}

struct Env {
  // An empty string is not the same as NULL here: the variable is then set, but to nothing.
  const char *language, *lc_all, *lc_messages, *lc_time, *lang;  // NULL: unset
};

struct SelectCase {
  Env env;
  int32_t category;
  const char *value;
  // The name of the variable that supplied the value, or "default" when none did.
  const char *source;
};

// Sets or unsets all five variables each time, so that no case inherits a value from the one
// before it.
void apply(const Env &e) {
  const std::pair<const char *, const char *> vars[] = {{"LANGUAGE", e.language},
                                                        {"LC_ALL", e.lc_all},
                                                        {"LC_MESSAGES", e.lc_messages},
                                                        {"LC_TIME", e.lc_time},
                                                        {"LANG", e.lang}};
  for (const auto &[name, value] : vars) {
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
}

// The locale comes from LC_ALL, then the category's own variable, then LANG, then "C"; empty
// values are passed over. Only then may a non-empty LANGUAGE replace it, unless the locale is
// exactly "C". So "fr:de" with LANG "POSIX" gives "fr:de", but with LANG "C" it gives "C". A list
// is returned unsplit, which is why ":::" comes back whole.
TEST_F(LocaleSelectTest, LocaleValueFollowsPrecedenceAndTheCRule) {
  constexpr int32_t M = TOLK_LC_MESSAGES, T = TOLK_LC_TIME;
  const SelectCase cases[] = {
      {{nullptr, nullptr, nullptr, nullptr, nullptr}, M, "C", "default"},
      {{nullptr, nullptr, nullptr, nullptr, "de_DE"}, M, "de_DE", "LANG"},
      {{nullptr, "fr_FR", nullptr, nullptr, "de_DE"}, M, "fr_FR", "LC_ALL"},
      {{nullptr, "", nullptr, nullptr, "de_DE"}, M, "de_DE", "LANG"},
      {{nullptr, nullptr, "sv", nullptr, "de"}, M, "sv", "LC_MESSAGES"},
      // LC_MESSAGES says nothing about LC_TIME.
      {{nullptr, nullptr, "sv", nullptr, "de"}, T, "de", "LANG"},
      {{nullptr, nullptr, "sv", "fi", "de"}, T, "fi", "LC_TIME"},
      {{nullptr, "pt", "sv", nullptr, "de"}, M, "pt", "LC_ALL"},
      {{"fr:de", nullptr, nullptr, nullptr, "de_DE"}, M, "fr:de", "LANGUAGE"},
      // LANGUAGE only overrides a locale other than "C".
      {{"fr:de", nullptr, nullptr, nullptr, "C"}, M, "C", "LANG"},
      {{"fr:de", "C", nullptr, nullptr, "de"}, M, "C", "LC_ALL"},
      {{"fr:de", nullptr, nullptr, nullptr, nullptr}, M, "C", "default"},
      {{"fr:de", nullptr, nullptr, nullptr, "POSIX"}, M, "fr:de", "LANGUAGE"},
      {{"fr:de", nullptr, nullptr, nullptr, "C.UTF-8"}, M, "fr:de", "LANGUAGE"},
      {{"", nullptr, nullptr, nullptr, "de"}, M, "de", "LANG"},
      {{":::", nullptr, nullptr, nullptr, "de"}, M, ":::", "LANGUAGE"},
      {{nullptr, "", "", "", ""}, M, "C", "default"},
  };
  for (const auto &c : cases) {
    apply(c.env);
    const char *name = tolk::category_name_of(c.category);
    // Starts as null so that a call that leaves it unset fails the comparison below.
    const char *source = nullptr;
    EXPECT_STREQ(tolk::locale_value_source(c.category, name, &source), c.value)
        << "LANGUAGE=" << (c.env.language ? c.env.language : "-")
        << " LANG=" << (c.env.lang ? c.env.lang : "-") << " category " << c.category;
    EXPECT_STREQ(source, c.source);
    EXPECT_STREQ(tolk::TEST_locale_value_for_category(c.category, name), c.value);
  }
}

TEST_F(LocaleSelectTest, ValueIsReadInPlaceInTheEnvironment) {
  setenv("LANG", "de_DE", 1);
  // Compares addresses, not text: an equal copy would fail. The result therefore lasts only until
  // the variable is changed.
  EXPECT_EQ(tolk::TEST_locale_value_for_category(TOLK_LC_MESSAGES, "LC_MESSAGES"), getenv("LANG"));
}

TEST_F(LocaleSelectTest, UnknownCategoriesReadTheVariableOfTheirName) {
  setenv("LANG", "de", 1);
  setenv("LC_XXX", "nl", 1);
  // 42 maps to "LC_XXX", which is then read like any category variable and wins over LANG: "nl",
  // not "de".
  EXPECT_STREQ(tolk::TEST_locale_value_for_category(42, tolk::category_name_of(42)), "nl");
  // LC_ALL as a category reads LC_ALL, which already came first.
  setenv("LC_ALL", "fr", 1);
  EXPECT_STREQ(tolk::TEST_locale_value_for_category(TOLK_LC_ALL, "LC_ALL"), "fr");
}

}  // namespace
