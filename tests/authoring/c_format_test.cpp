// The printf conversions of c-format entries: what each format takes, and
// the first difference between a message's and a translation's, told in
// words; a huge argument number is refused, not made room for.
#include <gtest/gtest.h>

#include <string>

#include "authoring/c_format.h"

namespace tolk_test {
namespace {

using tolk::authoring::CFormat;
using tolk::authoring::read_c_format;

std::string difference(const std::string &message, const std::string &translation,
                       bool plural = false) {
  CFormat want, got;
  read_c_format(message, &want);
  read_c_format(translation, &got);
  return tolk::authoring::c_format_difference(want, got, plural);
}

TEST(CFormatTest, FirstDifferenceInWords) {
  const struct {
    const char *message, *translation;
    bool plural;
    const char *expected;
  } cases[] = {
      {"%d of %s", "%d von %s", false, ""},
      {"%d of %s", "%2$s: %1$d", false, ""},
      {"%s and %s", "%1$s, %1$s und %2$s", false, ""},
      {"100%% of %s", "%s zu 100%%", false, ""},
      {"%-10.3f|%+5ld|%#x|%'d", "%-4.1f|%ld|%X|%d", false, ""},
      {"%*d", "%*d", false, ""},
      {"%.*s", "%.*s", false, ""},
      {"%zu %lld %hhx %jd %Lf", "%zu %lld %hhx %jd %Lf", false, ""},
      {"%d of %s", "%s von %d", false, "'%s' for argument 1, where the message has '%d'"},
      {"%u", "%lu", false, "'%lu' for argument 1, where the message has '%u'"},
      {"%ls", "%S", false, ""},
      {"%*d", "%d", false, "argument 2 ('%*d' in the message) is not used"},
      {"%*d", "%s", false, "'%s' for argument 1, where the message has '%*d'"},
      {"%s: %s", "%2$s", false, "argument 1 ('%s' in the message) is not used"},
      {"%s: %d", "%s", false, "argument 2 ('%d' in the message) is not used"},
      {"%d files", "%d Dateien in %s", false,
       "'%s' takes argument 2, which the message does not pass"},
      // A plural form may leave out the arguments after its last: printf
      // never reads them.
      {"%s: %lu bytes", "%s: ein Byte", true, ""},
      {"%d files", "eine Datei", true, ""},
      {"%s: %s", "%2$s", true, "argument 1 ('%s' in the message) is not used"},
      // Not conversions: taken as text.
      {"50% (about)", "etwa 50%", false, ""},
      {"100%", "%", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    SCOPED_TRACE(c.translation);
    EXPECT_EQ(difference(c.message, c.translation, c.plural), c.expected);
  }
}

// An argument number above the limit is reported and left out; the list
// holds what is used, not every number up to the highest.
TEST(CFormatTest, ArgumentNumbersAboveTheLimitAreRefused) {
  const uint32_t limit = tolk::authoring::c_format_argument_limit();
  EXPECT_GE(limit, 9u);
  // "%N$" and the letter.
  const auto numbered = [](uint32_t n, char letter) {
    std::string text = "%";
    text.append(std::to_string(n)).append(1, '$').append(1, letter);
    return text;
  };
  const std::string at_limit = numbered(limit, 'd'), over = numbered(limit + 1, 's');
  CFormat format;
  const std::string text = "%1$s " + at_limit + " " + over + " %99999999999999999999$d";
  read_c_format(text, &format);  // the conversions are views of TEXT
  ASSERT_EQ(format.conversions.size(), 2u);
  EXPECT_EQ(format.conversions[0].argument, 1u);
  EXPECT_EQ(format.conversions[1].argument, limit);
  EXPECT_EQ(format.conversions[1].text, at_limit);
  EXPECT_EQ(format.over_limit, over);

  // A format of thousands of conversions: one entry each, in order.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "%d ";
  read_c_format(many, &format);
  ASSERT_EQ(format.conversions.size(), 5000u);
  EXPECT_EQ(format.conversions.back().argument, 5000u);
  EXPECT_TRUE(format.over_limit.empty());
}

}  // namespace
}  // namespace tolk_test
