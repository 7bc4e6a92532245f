// Finding a language's plural rule by a locale name as users write it, the
// suggestions for an unknown one, and the header fields a new language's
// source gets.
#include <string>
#include <vector>

#include "authoring/header_fields.h"
#include "authoring/plural_rules.h"
#include "support/fixture.h"

namespace tolk_test {
namespace {

using tolk::authoring::find_plural_rule;

TEST(PluralRulesTest, LocaleNamesFindTheirMostSpecificRule) {
  const struct {
    const char *locale;
    const char *found;  // nullptr: unknown
  } cases[] = {
      {"de", "de"},           {"de_DE", "de"},          {"de_AT.UTF-8", "de"},
      {"DE_de", "de"},        {"pt_BR", "pt"},          {"pt_PT", "pt_PT"},
      {"pt-pt", "pt_PT"},     {"pt_PT.ISO-8859-1@euro", "pt_PT"},
      {"sr@latin", "sr"},     {"zh_Hant_TW", "zh"},     {"ca_ES@valencia", "ca"},
      {"xx", nullptr},        {"dee", nullptr},         {"root", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    const tolk::authoring::PluralRule *rule = find_plural_rule(c.locale);
    if (c.found == nullptr) {
      EXPECT_EQ(rule, nullptr);
    } else {
      ASSERT_NE(rule, nullptr);
      EXPECT_STREQ(rule->locale, c.found);
    }
  }
  // The territory counts where CLDR's rules differ by it: 0 is "one" in
  // Brazil, not in Portugal.
  EXPECT_STREQ(find_plural_rule("pt_BR")->expression, "(n <= 1 ? 0 : n%1000000 == 0 ? 1 : 2)");
  EXPECT_STREQ(find_plural_rule("pt_PT")->expression, "(n == 1 ? 0 : n != 0 && n%1000000 == 0 ? 1 : 2)");
  EXPECT_EQ(std::string(tolk::authoring::plural_forms_value(*find_plural_rule("en_US"))),
            "nplurals=2; plural=(n != 1);");
}

TEST(PluralRulesTest, WhatIsALocaleName) {
  for (const char *good : {"de", "de_DE", "pt-BR", "de_DE.UTF-8", "sr@latin", "sr_RS.UTF-8@latin",
                           "zh_Hant_TW", "es_419", "haw"})
    EXPECT_TRUE(tolk::authoring::is_locale_name(good)) << good;
  for (const char *bad : {"", "d", "C", "12", "de_", "de__DE", "de_DE.", "de@", "../de", "de/DE",
                          "de DE", "de_DE.UTF 8", "abcdefghi"})
    EXPECT_FALSE(tolk::authoring::is_locale_name(bad)) << bad;
  EXPECT_EQ(std::string(tolk::authoring::language_of("sr_RS.UTF-8@latin")), "sr_RS@latin");
  EXPECT_EQ(std::string(tolk::authoring::language_of("de_DE.UTF-8")), "de_DE");
  EXPECT_EQ(std::string(tolk::authoring::language_of("sr@latin")), "sr@latin");
  EXPECT_EQ(std::string(tolk::authoring::language_of("pt-BR.UTF-8")), "pt_BR");
}

TEST(PluralRulesTest, UnknownLanguagesGetTheNearestKnownOnes) {
  const auto names = [](const char *locale) {
    std::vector<std::string> out;
    for (const auto *rule : tolk::authoring::nearest_plural_rules(locale, 6))
      out.push_back(rule->locale);
    return out;
  };
  // By three-letter code, by English name, by a slip of the keyboard.
  EXPECT_EQ(names("deu"), std::vector<std::string>{"de"});
  EXPECT_EQ(names("fra_FR"), std::vector<std::string>{"fr"});
  EXPECT_EQ(names("German"), std::vector<std::string>{"de"});
  EXPECT_EQ(names("ukr"), std::vector<std::string>{"uk"});
  const std::vector<std::string> jp = names("jp");
  ASSERT_FALSE(jp.empty());
  EXPECT_EQ(jp[0], "ja");
  EXPECT_LE(jp.size(), 6u);
  EXPECT_TRUE(names("xyzzy").empty());
}

TEST(HeaderFieldsTest, FieldsAreSetInPlaceOrInTheirUsualPlace) {
  const tolk::authoring::HeaderField fields[] = {
      {"Language", "de"}, {"Content-Type", "text/plain; charset=UTF-8"}, {"Plural-Forms", "x"}};
  const struct {
    const char *header;
    const char *expected;
  } cases[] = {
      // Replaced where they stand; other lines as they were.
      {"Project-Id-Version: app 1\nLanguage: \nContent-Type: text/plain; charset=CHARSET\n"
       "X-Generator: mine\nPlural-Forms: nplurals=INTEGER; plural=EXPRESSION;\n",
       "Project-Id-Version: app 1\nLanguage: de\nContent-Type: text/plain; charset=UTF-8\n"
       "X-Generator: mine\nPlural-Forms: x\n"},
      // Missing ones after the last key that comes before them.
      {"Project-Id-Version: app 1\nLanguage-Team: none\nMIME-Version: 1.0\nX-Other: y",
       "Project-Id-Version: app 1\nLanguage-Team: none\nLanguage: de\nMIME-Version: 1.0\n"
       "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: x\nX-Other: y\n"},
      // Keys in another case are the same key; nothing before them: first.
      {"content-type: text/html\n",
       "Language: de\nContent-Type: text/plain; charset=UTF-8\nPlural-Forms: x\n"},
      {"", "Language: de\nContent-Type: text/plain; charset=UTF-8\nPlural-Forms: x\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(std::string(tolk::authoring::set_header_fields(c.header, fields)), c.expected);
  }
  EXPECT_EQ(tolk::authoring::header_charset("MIME-Version: 1.0\nContent-Type: text/plain; "
                                            "charset=ISO-8859-2\n"),
            "ISO-8859-2");
  EXPECT_EQ(tolk::authoring::header_charset("Content-Type: text/plain\n"), "");
}

}  // namespace
}  // namespace tolk_test
