// The diagnosis of a plural rule that does not parse walks the rule with
// the library's tokens and the same grammar: it must find a fault in
// exactly the rules the library's parser refuses, so that the compiler
// never blames a good rule nor passes a bad one without a reason.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "authoring/rule_diagnosis.h"
#include "tolk.h"

namespace tolk_test {
namespace {

// 0 parsed, 1 syntax error, 2 nested too deeply.
int library_parse(const std::string &rule) {
  plural_parse_context context{rule.c_str(), nullptr};
  const int result = gettextparse__(&context);
  if (result == 0) gettext_free_exp__(context.tree);
  return result;
}

tolk::authoring::RuleDiagnosis diagnose(const std::string &rule) {
  return tolk::authoring::diagnose_plural_rule(
      rule.c_str(), [](size_t offset) { return "byte " + std::to_string(offset); });
}

void expect_agreement(const std::string &rule) {
  const int parsed = library_parse(rule);
  if (parsed == 2) return;
  const auto why = diagnose(rule);
  EXPECT_EQ(why.pinned, parsed == 1) << "rule \"" << rule << "\": " << why.text;
  if (why.pinned) {
    EXPECT_LE(why.offset, rule.size()) << rule;
  }
}

// Every rule of up to five tokens over a small alphabet, and random longer
// ones over the whole of it.
TEST(RuleDiagnosisTest, FindsAFaultExactlyWhereTheLibraryDoes) {
  const std::vector<std::string> small = {"n", "1", "(", ")", "?", ":", "!", "+", "==", ";"};
  std::vector<std::string> rules = {""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string &r : rules)
      if (static_cast<int>(std::count(r.begin(), r.end(), ' ')) == length - 1)
        for (const std::string &t : small) longer.push_back(r + t + " ");
    for (const std::string &r : longer) expect_agreement(r);
    rules.insert(rules.end(), longer.begin(), longer.end());
  }
  const std::vector<std::string> all = {
      "n", "0", "1", "10", "4294967296", "(", ")", "?", ":", "!", "+", "-", "*", "/", "%",
      "==", "!=", "<", "<=", ">", ">=", "&&", "||", " ", "\t", "=", "&", "|", "\r", ";",
      "\n", "x", "\x80"};
  std::mt19937 random(20260);
  for (int i = 0; i < 200000; ++i) {
    std::string rule;
    const int length = 1 + static_cast<int>(random() % 14);
    for (int k = 0; k < length; ++k) rule += all[random() % all.size()];
    expect_agreement(rule);
  }
}

TEST(RuleDiagnosisTest, ADeepRuleGetsThePlainMessage) {
  const std::string deep = std::string(300, '(') + "n +" + std::string(300, ')');
  ASSERT_EQ(library_parse(deep), 1);
  const auto why = diagnose(deep);
  EXPECT_FALSE(why.pinned);
  EXPECT_EQ(why.text, "the plural rule does not parse");
  // Shallower, the same fault is pinned where it is.
  const std::string shallow = std::string(20, '(') + "n +" + std::string(20, ')');
  const auto pinned = diagnose(shallow);
  EXPECT_TRUE(pinned.pinned);
  EXPECT_EQ(pinned.offset, 23u);
  EXPECT_EQ(pinned.text, "expected n, a number, '(' or '!', found ')'");
}

}  // namespace
}  // namespace tolk_test
