// The charset alias file and locale_charset: the reading rules, the search,
// where the file is looked for, the one-time load and its failures.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "charset/charset.h"
#include "charset/internal.h"
#include "common/alloc.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of an alias table block.
Pairs pairs_of(const char *table) {
  Pairs out;
  for (const char *k = table; *k;) {
    const char *v = k + std::string(k).size() + 1;
    out.emplace_back(k, v);
    k = v + std::string(v).size() + 1;
  }
  return out;
}

// Runs the reader on TEXT through a memory stream.
Pairs read_text(const std::string &text) {
  std::string copy = text;
  FILE *f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size() ? copy.size() : 1, "r");
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  char *block = tolk::charset::read_charset_aliases(f);
  fclose(f);
  Pairs out = block ? pairs_of(block) : Pairs{};
  tolk::mem::release(block);
  return out;
}

class CharsetAliasReader : public tolk_test::TolkTest {};

TEST_F(CharsetAliasReader, WordsCommentsAndPairing) {
  const std::string w60(60, 'k');
  struct Case {
    const char *what;
    std::string text;
    Pairs expected;
  } cases[] = {
      {"empty", "", {}},
      {"only comments and blanks", "# one\n\n  \t# two\n#", {}},
      {"two pairs", "ISO-8859-1 latin1\nUTF-8 utf8\n",
       {{"ISO-8859-1", "latin1"}, {"UTF-8", "utf8"}}},
      {"no final newline", "a b", {{"a", "b"}}},
      {"indented comments", "   # c d\n\tx y # z\n", {{"x", "y"}}},
      {"a third word is the next key", "x y z\nw\n", {{"x", "y"}, {"z", "w"}}},
      {"comment only where an entry begins", "KOI8-R #x\n", {{"KOI8-R", "#x"}}},
      {"a word inside", "a#b c\n", {{"a#b", "c"}}},
      {"lone word takes the next line's first word", "a\nb c\nd e\n",
       {{"a", "b"}, {"c", "d"}}},  // e is a lone last word
      {"lone last word is dropped", "a b\nc\n", {{"a", "b"}}},
      {"60-byte word", w60 + "\n",
       {{std::string(50, 'k'), std::string(10, 'k')}}},
      {"CR is part of nothing", "a\r\nb\r\n", {{"a", "b"}}},
      {"comment runs to the end of the line only", "# a b\nc d", {{"c", "d"}}},
      {"comment at end of file without newline", "a b\n# tail", {{"a", "b"}}},
      {"other whitespace separates words", "a\vb\fc d", {{"a", "b"}, {"c", "d"}}},
  };
  for (const Case &c : cases) EXPECT_EQ(read_text(c.text), c.expected) << c.what;
}

TEST_F(CharsetAliasReader, BinaryBytesNeverReadOutsideTheWords) {
  std::string text = "ab\xff\x01 c\x80\n";
  text += std::string("\0x y\0\0 z w", 11);
  for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>(i * 37));
  // The exact pairs matter less than staying inside the block; a NUL in a
  // word ends that string.
  Pairs got = read_text(text);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0], (Pairs::value_type{"ab\xff\x01", "c\x80"}));
  for (const auto &p : got) {
    EXPECT_LE(p.first.size(), 50u);
    EXPECT_LE(p.second.size(), 50u);
  }
  EXPECT_EQ(tolk::fault::live_blocks(), 0);
}

TEST_F(CharsetAliasReader, ExhaustedMemoryDropsEverythingRead) {
  const std::string text = "a b\nc d\ne f\n";
  for (uint64_t n = 1;; ++n) {
    tolk::fault::fail_at(n, false);
    Pairs got = read_text(text);
    bool fired = tolk::fault::fired();
    tolk::fault::reset();
    EXPECT_EQ(tolk::fault::live_blocks(), 0) << n;
    if (!fired) {
      EXPECT_EQ(got, (Pairs{{"a", "b"}, {"c", "d"}, {"e", "f"}}));
      EXPECT_EQ(n, 4u);  // one growth per pair
      break;
    }
    EXPECT_TRUE(got.empty()) << n;
  }
}

TEST_F(CharsetAliasReader, SearchIsExactAndStarMatchesAnything) {
  static const char table[] = "utf-8\0u\0ISO-8859-1\0latin\0*\0star\0KOI8-R\0never\0";
  EXPECT_STREQ(tolk::charset::find_charset_alias(table, "ISO-8859-1"), "latin");
  EXPECT_STREQ(tolk::charset::find_charset_alias(table, "utf-8"), "u");
  EXPECT_STREQ(tolk::charset::find_charset_alias(table, "UTF-8"), "star");
  EXPECT_STREQ(tolk::charset::find_charset_alias(table, "KOI8-R"), "star");
  EXPECT_EQ(tolk::charset::find_charset_alias("", "x"), nullptr);
}

// locale_charset with the real file, at T:/usr/lib/charset.alias.
class LocaleCharset : public tolk_test::TolkTest {
 protected:
  static void write_aliases(const std::string &text) {
    tolk_test::write_file("T:/usr/lib/charset.alias", text);
  }
};

TEST_F(LocaleCharset, WithoutAFileTheGuessComesBackAndALaterFileIsNotSeen) {
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_STREQ(locale_charset(), "UTF-8");
  write_aliases("UTF-8 utf8\n");
  EXPECT_STREQ(locale_charset(), "UTF-8");
}

TEST_F(LocaleCharset, FileAnswersByGuessThenByRawNameInFileOrder) {
  write_aliases(
      "# installation aliases\n"
      "ISO-8859-1 ISO8859-1\n"
      "utf-8 wrong-case\n"
      "UTF-8 UTF8\n"
      "C ANSI_X3.4-1968\n"
      "xx_YY.odd odd-charset\n");
  struct Case {
    const char *lang;
    const char *expected;
  } cases[] = {
      {"de_DE", "ISO8859-1"},
      {"de_DE.UTF-8", "UTF8"},   // the key utf-8 does not match UTF-8
      {"ru_RU.KOI8-R", "KOI8-R"},  // no key: the guess unchanged
  };
  for (const Case &c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_STREQ(locale_charset(), c.expected) << c.lang;
  }
  // Nothing recognised yet in a fresh store: the raw locale name is the key.
  _locale_charset = nullptr;
  setenv("LANG", "C", 1);
  EXPECT_STREQ(locale_charset(), "ANSI_X3.4-1968");
  setenv("LANG", "xx_YY.odd", 1);
  EXPECT_STREQ(locale_charset(), "odd-charset");
  setenv("LANG", "POSIX", 1);
  EXPECT_STREQ(locale_charset(), "POSIX");
  unsetenv("LANG");
  EXPECT_STREQ(locale_charset(), "");
  // File changes after the first load are not seen.
  write_aliases("* other\n");
  setenv("LANG", "de_DE", 1);
  EXPECT_STREQ(locale_charset(), "ISO8859-1");
}

TEST_F(LocaleCharset, StarAnswersEverythingAfterTheEntriesBeforeIt) {
  write_aliases("KOI8-R koi\n* forced\nUTF-8 never\n");
  setenv("LC_ALL", "ru_RU.KOI8-R", 1);
  EXPECT_STREQ(locale_charset(), "koi");
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_STREQ(locale_charset(), "forced");
  unsetenv("LC_ALL");
  _locale_charset = nullptr;
  EXPECT_STREQ(locale_charset(), "forced");  // even for the empty name
}

TEST_F(LocaleCharset, EmptyOrCommentOnlyFileIsLikeNoFile) {
  write_aliases("# nothing here\n   \n\t# still nothing");
  setenv("LC_CTYPE", "ja_JP.SJIS", 1);
  EXPECT_STREQ(locale_charset(), "SJIS");
  EXPECT_STREQ(tolk::load_charset_alias_table(), "");
}

TEST_F(LocaleCharset, OnlyTheDriveOfUnixrootPlacesTheFile) {
  // Another drive: Q:/usr/lib/charset.alias.
  tolk_test::write_file("Q:/usr/lib/charset.alias", "UTF-8 from-q\n");
  write_aliases("UTF-8 from-t\n");
  setenv("UNIXROOT", "Q:/ignored/rest", 1);
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_STREQ(locale_charset(), "from-q");
}

// Neither HOME's drive nor a UNIXROOT without "X:" puts the file on T:; it is
// looked for under /usr/lib then.
struct NoDrive {
  const char *unixroot;  // NULL: unset
  const char *home;
};
class LocaleCharsetNoDrive : public LocaleCharset,
                             public ::testing::WithParamInterface<NoDrive> {};

TEST_P(LocaleCharsetNoDrive, FileIsNotTakenFromTheSandboxDrive) {
  struct stat st;
  if (stat("/usr/lib/charset.alias", &st) == 0)
    GTEST_SKIP() << "the host has /usr/lib/charset.alias";
  write_aliases("UTF-8 from-t\n");
  if (GetParam().unixroot)
    setenv("UNIXROOT", GetParam().unixroot, 1);
  else
    unsetenv("UNIXROOT");
  setenv("HOME", GetParam().home, 1);
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_STREQ(locale_charset(), "UTF-8");
}

INSTANTIATE_TEST_SUITE_P(Cases, LocaleCharsetNoDrive,
                         ::testing::Values(NoDrive{nullptr, "T:/home/user"},
                                           NoDrive{"T", "T:"},
                                           NoDrive{"TT:", "/home"}));

// The first load's fate holds for the process: each allocation of the load
// made to fail in a process of its own.
class LocaleCharsetLoadFailure : public tolk_test::TolkTest,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(LocaleCharsetLoadFailure, KeepsWhatTheFirstLoadGave) {
  tolk_test::write_file("T:/usr/lib/charset.alias", "UTF-8 u8\nKOI8-R koi\n* star\n");
  setenv("LANG", "de_DE.UTF-8", 1);
  int64_t before = tolk::fault::live_blocks();
  // 1: the directory, 2 to 4: one growth per pair, 5: past the load.
  tolk::fault::fail_at(static_cast<uint64_t>(GetParam()), false);
  const char *first = locale_charset();
  bool fired = tolk::fault::fired();
  tolk::fault::reset();
  const char *expected = fired ? "UTF-8" : "u8";
  EXPECT_EQ(fired, GetParam() <= 4);
  EXPECT_STREQ(first, expected);
  EXPECT_EQ(tolk::fault::live_blocks(), before + (fired ? 0 : 1));
  // Memory is back, the file is unchanged: the table is not read again.
  EXPECT_STREQ(locale_charset(), expected);
  setenv("LANG", "ru_RU.KOI8-R", 1);
  EXPECT_STREQ(locale_charset(), fired ? "KOI8-R" : "koi");
  EXPECT_EQ(tolk::fault::live_blocks(), before + (fired ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(EachAllocation, LocaleCharsetLoadFailure,
                         ::testing::Range(1, 6));

TEST_F(LocaleCharset, PersistentFailureGivesTheEmptyTable) {
  tolk_test::write_file("T:/usr/lib/charset.alias", "* star\n");
  setenv("LANG", "ko_KR.euc", 1);
  tolk::fault::fail_at(1, true);
  EXPECT_STREQ(locale_charset(), "eucKR");
  tolk::fault::reset();
  EXPECT_STREQ(locale_charset(), "eucKR");
  EXPECT_EQ(tolk::fault::live_blocks(), 0);
}

}  // namespace
