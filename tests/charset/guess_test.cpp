// The locale charset guess: every row of the built-in tables, the codeset
// part rules, the EUC rule and the remembered answer.
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/fixture.h"
#include "tolk.h"

namespace {

// Table tests go through expect_guess(), which calls guess() and so wipes the stored answer before
// each name. Tests about the stored answer call get_locale_charset() directly, because guess()
// would destroy the state they check. The base fixture must hand over an environment with LC_ALL,
// LC_CTYPE and LANG unset and _locale_charset null.
class CharsetGuess : public tolk_test::TolkTest {
 protected:
  // Guess for LC_ALL=NAME starting from a forgotten answer, so that an
  // unrecognised name shows as NULL.
  static const char *guess(const std::string &name) {
    _locale_charset = nullptr;
    // A non-empty LC_ALL outranks LC_CTYPE and LANG, so setting it alone decides the guess. The
    // last argument must be 1, or the name from the previous row would stay in place.
    setenv("LC_ALL", name.c_str(), 1);
    return get_locale_charset();
  }
  // Expects LC_ALL=NAME to give EXPECTED (NULL: not recognised).
  static void expect_guess(const std::string &name, const char *expected) {
    const char *got = guess(name);
    if (!expected) {
      EXPECT_EQ(got, nullptr) << name;
      return;
    }
    // ASSERT_NE leaves only this helper, so the caller's loop goes on to its next row. It also
    // keeps a null pointer away from the text comparison below.
    ASSERT_NE(got, nullptr) << name;
    EXPECT_STREQ(got, expected) << name;
  }
};

// One expectation: a locale name or a part of one, and the charset it must give. A null charset
// means the name must not be recognised, as in the EUC rows.
struct Row {
  const char *name;
  const char *charset;
};

// Shifts only the bytes a to z, by hand, so the result does not depend on the C locale and bytes
// from 0x80 up stay as they are: "espa\xF1ol" becomes "ESPA\xF1OL", with the 0xF1 intact.
std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return s;
}
// The mirror of upper(): "KOI8-R" becomes "koi8-r", while digits, hyphens and non-ASCII bytes pass
// through.
std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return s;
}
// A table name as written and with its ASCII letters all upper or lower.
std::vector<std::string> spellings(const char *name) {
  // Names without letters, such as "932", yield three equal strings; the row is then merely tested
  // three times.
  return {name, upper(name), lower(name)};
}

// The codeset table, EUC aside, written out.
const std::vector<Row> kCodesets = {
    {"ISO8859-1", "ISO-8859-1"}, {"ISO_8859-1", "ISO-8859-1"},
    {"iso88591", "ISO-8859-1"},  {"88591", "ISO-8859-1"},
    {"88591.en", "ISO-8859-1"},  {"8859", "ISO-8859-1"},
    {"8859.in", "ISO-8859-1"},   {"ascii", "ISO-8859-1"},
    {"ISO8859-2", "ISO-8859-2"}, {"ISO_8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},  {"ISO8859-5", "ISO-8859-5"},
    {"ISO_8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"ISO8859-6", "ISO-8859-6"}, {"ISO_8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},  {"ISO8859-7", "ISO-8859-7"},
    {"ISO_8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"},
    {"ISO8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"},
    {"ISO8859-9", "ISO-8859-9"}, {"ISO_8859-9", "ISO-8859-9"},
    {"iso88599", "ISO-8859-9"},  {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "KOI8-U"},        {"eucJP", "eucJP"},
    {"ujis", "eucJP"},           {"AJEC", "eucJP"},
    {"JIS7", "ISO-2022-JP"},     {"jis7", "ISO-2022-JP"},
    {"JIS", "ISO-2022-JP"},      {"ISO-2022-JP", "ISO-2022-JP"},
    {"SJIS", "SJIS"},            {"mscode", "SJIS"},
    {"932", "SJIS"},             {"eucKR", "eucKR"},
    {"949", "eucKR"},            {"eucCN", "eucCN"},
    {"eucTW", "eucTW"},          {"TACTIS", "TIS-620"},
    {"UTF-8", "UTF-8"},          {"utf8", "UTF-8"},
};

// These match only as the complete name. Letter case folds here, so "zh_cn" gives eucCN, although
// "zh_cn.EUC" is not recognised by the EUC rule.
const std::vector<Row> kWholeNames = {
    {"iso_8859_1", "ISO-8859-1"}, {"ISO8859-1", "ISO-8859-1"},
    {"ISO-8859-1", "ISO-8859-1"}, {"zh_CN", "eucCN"},
    {"zh", "eucCN"},              {"zh_TW", "eucTW"},
};

// Accented names are listed twice, once with the single Latin-1 byte and once with the two UTF-8
// bytes, since bytes are compared without conversion. "zh" is absent on purpose of the lookup: it
// belongs to the whole names, which is why "zh_SG" finds nothing.
const std::vector<Row> kLanguages = {
    {"af", "ISO-8859-1"}, {"afrikaans", "ISO-8859-1"}, {"ca", "ISO-8859-1"},
    {"catalan", "ISO-8859-1"}, {"da", "ISO-8859-1"}, {"danish", "ISO-8859-1"},
    {"dansk", "ISO-8859-1"}, {"de", "ISO-8859-1"}, {"german", "ISO-8859-1"},
    {"deutsch", "ISO-8859-1"}, {"en", "ISO-8859-1"}, {"english", "ISO-8859-1"},
    {"es", "ISO-8859-1"}, {"spanish", "ISO-8859-1"},
    {"espa\xF1ol", "ISO-8859-1"}, {"espa\xC3\xB1ol", "ISO-8859-1"},
    {"eu", "ISO-8859-1"}, {"basque", "ISO-8859-1"}, {"fi", "ISO-8859-1"},
    {"finnish", "ISO-8859-1"}, {"fo", "ISO-8859-1"}, {"faroese", "ISO-8859-1"},
    {"faeroese", "ISO-8859-1"}, {"fr", "ISO-8859-1"}, {"french", "ISO-8859-1"},
    {"fran\xE7" "ais", "ISO-8859-1"}, {"fran\xC3\xA7" "ais", "ISO-8859-1"},
    {"ga", "ISO-8859-1"}, {"irish", "ISO-8859-1"}, {"gd", "ISO-8859-1"},
    {"scottish", "ISO-8859-1"}, {"gl", "ISO-8859-1"}, {"galician", "ISO-8859-1"},
    {"is", "ISO-8859-1"}, {"icelandic", "ISO-8859-1"}, {"it", "ISO-8859-1"},
    {"italian", "ISO-8859-1"}, {"nl", "ISO-8859-1"}, {"dutch", "ISO-8859-1"},
    {"no", "ISO-8859-1"}, {"norwegian", "ISO-8859-1"}, {"pt", "ISO-8859-1"},
    {"portuguese", "ISO-8859-1"}, {"sv", "ISO-8859-1"}, {"swedish", "ISO-8859-1"},
    {"cs", "ISO-8859-2"}, {"czech", "ISO-8859-2"}, {"cz", "ISO-8859-2"},
    {"hr", "ISO-8859-2"}, {"croatian", "ISO-8859-2"}, {"hu", "ISO-8859-2"},
    {"hungarian", "ISO-8859-2"}, {"pl", "ISO-8859-2"}, {"polish", "ISO-8859-2"},
    {"ro", "ISO-8859-2"}, {"romanian", "ISO-8859-2"}, {"rumanian", "ISO-8859-2"},
    {"sh", "ISO-8859-2"}, {"sk", "ISO-8859-2"}, {"slovak", "ISO-8859-2"},
    {"sl", "ISO-8859-2"}, {"slovene", "ISO-8859-2"}, {"slovenian", "ISO-8859-2"},
    {"sq", "ISO-8859-2"}, {"albanian", "ISO-8859-2"},
    {"eo", "ISO-8859-3"}, {"esperanto", "ISO-8859-3"}, {"mt", "ISO-8859-3"},
    {"maltese", "ISO-8859-3"},
    {"be", "ISO-8859-5"}, {"byelorussian", "ISO-8859-5"}, {"bg", "ISO-8859-5"},
    {"bulgarian", "ISO-8859-5"}, {"mk", "ISO-8859-5"}, {"macedonian", "ISO-8859-5"},
    {"sp", "ISO-8859-5"}, {"sr", "ISO-8859-5"}, {"serbian", "ISO-8859-5"},
    {"ar", "ISO-8859-6"}, {"arabic", "ISO-8859-6"},
    {"el", "ISO-8859-7"}, {"greek", "ISO-8859-7"},
    {"iw", "ISO-8859-8"}, {"he", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"tr", "ISO-8859-9"}, {"turkish", "ISO-8859-9"},
    {"et", "ISO-8859-10"}, {"estonian", "ISO-8859-10"}, {"lt", "ISO-8859-10"},
    {"lithuanian", "ISO-8859-10"}, {"lv", "ISO-8859-10"}, {"latvian", "ISO-8859-10"},
    {"ru", "KOI8-R"}, {"russian", "KOI8-R"},
    {"uk", "KOI8-U"}, {"ukrainian", "KOI8-U"},
    {"ja", "eucJP"}, {"Jp", "eucJP"}, {"japan", "eucJP"}, {"Japanese-EUC", "eucJP"},
    {"japanese", "SJIS"},
    {"ko", "eucKR"}, {"korean", "eucKR"},
    {"chinese-s", "eucCN"}, {"chinese-t", "eucTW"},
    {"th", "TIS-620"},
};

TEST_F(CharsetGuess, EveryCodesetRowInAnyCaseOfItsLetters) {
  for (const Row &r : kCodesets) {
    for (const std::string &part : spellings(r.name)) {
      // "xx" is not a language row, so a match can come only from the codeset part.
      expect_guess("xx_YY." + part, r.charset);
      // The codeset part ends at a modifier, a '+' or a ','.
      expect_guess("xx_YY." + part + "@euro", r.charset);
      // No territory here: the '.' alone opens the codeset part, with or without an '_' before it.
      expect_guess("xx." + part + "+x", r.charset);
      expect_guess("xx_YY." + part + ",y", r.charset);
    }
  }
}

// "ISO-8859-1" is accepted here as a complete name, although the same text after a '.' is not a
// codeset row.
TEST_F(CharsetGuess, EveryWholeNameRow) {
  for (const Row &r : kWholeNames)
    for (const std::string &name : spellings(r.name)) expect_guess(name, r.charset);
}

TEST_F(CharsetGuess, EveryLanguageRowAloneAndBeforeATerritory) {
  for (const Row &r : kLanguages) {
    for (const std::string &lang : spellings(r.name)) {
      expect_guess(lang, r.charset);
      // The language ends at the '_', and what follows is not checked: the made-up territory QQ
      // and the modifier change nothing. Without the '_' a modifier would become part of the
      // language name and the lookup would fail.
      expect_guess(lang + "_QQ@mod", r.charset);
    }
  }
}

TEST_F(CharsetGuess, NamesAreWholeAndOnlyAsciiLettersFold) {
  const char *unrecognised[] = {
      "de_DE.ISO-8859-1",  // the canonical spelling is not a codeset part
      "he_IL.ISO_8859-8",  // part 8 has no underscore form
      "xx.TIS-620",
      "xx.ISO8859-10",
      "xx.UTF-8x",         // whole names, never prefixes
      "xx.UTF",
      "xx.",               // empty codeset part
      "de_DE.@euro",
      "de.XYZ",            // an unknown codeset does not fall back to the language
      "germanx",
      "germ",
      "zh_SG",             // zh is a whole name only
      "zh@x",
      "de@euro",           // no '_': the whole name is the language
      "user@example.com-8",  // '@' before the '.': no codeset, no '_'
      "en+x.UTF-8",        // no '_': the whole name is no language
      "C",
      "POSIX",
      "ESPA\xD1OL",        // upper-case n-tilde is another byte
      "espa\xC3\x91ol",
      ("FRAN\xC7" "AIS"),  // split so that the A is no hex digit of the escape
  };
  for (const char *name : unrecognised) expect_guess(name, nullptr);
}

// "EUC" alone names no single charset, so the start of the locale name chooses one: "ja" and "ko"
// suffice for Japanese and Korean, while Chinese needs "zh_CN" or "zh_TW". The codeset part folds
// case, as "eUc" shows, but the start is compared exactly, so "JA_JP" and "zh_cn" find nothing.
TEST_F(CharsetGuess, EucDependsOnTheStartOfTheName) {
  const Row rows[] = {
      {"ja_JP.EUC", "eucJP"},    {"ja.euc", "eucJP"},      {"jaXX.Euc", "eucJP"},
      {"ko_KR.euc", "eucKR"},    {"zh_CN.EUC", "eucCN"},   {"zh_TW.EUC", "eucTW"},
      {"zh_TW.eUc@x", "eucTW"},  {"zh_HK.EUC", nullptr},   {"JA_JP.EUC", nullptr},
      {"Ko_KR.EUC", nullptr},    {"de_DE.EUC", nullptr},   {"zh_cn.EUC", nullptr},
  };
  for (const Row &r : rows) expect_guess(r.name, r.charset);
}

// The part runs from the first '.' to a following '@', '+' or ',', so "de_DE.UTF-8@euro" yields
// "UTF-8". A '+' or '@' ahead of the '.' means there is no codeset part, and the text before '_'
// is looked up instead. "Japanese-EUC" must be matched whole, since stopping at "Japanese" would
// give SJIS.
TEST_F(CharsetGuess, CodesetPartRules) {
  const Row rows[] = {
      {"de_DE@euro", "ISO-8859-1"},          // no codeset part: the language
      {"de_DE.UTF-8@euro", "UTF-8"},
      {"pt_BR.88591.en", "ISO-8859-1"},      // later dots belong to the part
      {"en_X+x.UTF-8", "ISO-8859-1"},        // '+' before the '.': language en
      {"de_DE.iso8859-1", "ISO-8859-1"},
      {"he_IL.ISO8859-8", "ISO-8859-8"},
      {"Japanese", "SJIS"},
      {"Japanese-EUC", "eucJP"},
      {"zh", "eucCN"},
  };
  for (const Row &r : rows) expect_guess(r.name, r.charset);
}

TEST_F(CharsetGuess, FirstNonEmptyVariableIsTheOnlyOneRead) {
  // This has to run before any recognised name, because from then on a stored answer would come
  // back instead of null.
  EXPECT_EQ(get_locale_charset(), nullptr);  // nothing set, nothing stored
  // An empty value counts as unset, so the search passes over it to the next variable.
  setenv("LC_ALL", "", 1);
  setenv("LC_CTYPE", "", 1);
  setenv("LANG", "", 1);
  EXPECT_EQ(get_locale_charset(), nullptr);

  setenv("LC_CTYPE", "ru_RU.KOI8-R", 1);
  EXPECT_STREQ(get_locale_charset(), "KOI8-R");

  // SJIS differs from the stored KOI8-R, so it would show at once if LANG were used while LC_ALL
  // is non-empty.
  setenv("LANG", "ja_JP.SJIS", 1);
  setenv("LC_ALL", "de_DE.XYZ", 1);  // unrecognised: LANG is not consulted
  EXPECT_STREQ(get_locale_charset(), "KOI8-R");
  EXPECT_STREQ(_locale_charset, "KOI8-R");

  // Both must go before LANG, still set to "ja_JP.SJIS" from above, becomes the first non-empty
  // variable.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  EXPECT_STREQ(get_locale_charset(), "SJIS");  // read afresh on every call
}

TEST_F(CharsetGuess, RemembersTheLastRecognisedAnswer) {
  setenv("LANG", "de_DE@euro", 1);
  const char *first = get_locale_charset();
  EXPECT_STREQ(first, "ISO-8859-1");
  setenv("LANG", "user@example.com-8", 1);
  // Pointers are compared, not texts: an unrecognised name must leave the stored pointer itself
  // untouched.
  EXPECT_EQ(get_locale_charset(), first);
  setenv("LANG", "C", 1);
  EXPECT_EQ(get_locale_charset(), first);
  // With no variable set at all, the stored answer is still returned.
  unsetenv("LANG");
  EXPECT_EQ(get_locale_charset(), first);
}

TEST_F(CharsetGuess, ApplicationsOwnStoredStringComesBack) {
  // Static storage, because _locale_charset holds just the pointer and the array must outlive
  // every use of it.
  static const char mine[] = "my-charset";
  _locale_charset = mine;
  // The same address comes back, so the application's string is handed out itself and not as a
  // copy.
  EXPECT_EQ(get_locale_charset(), mine);
  setenv("LANG", "POSIX", 1);
  EXPECT_EQ(get_locale_charset(), mine);
  setenv("LANG", "ru", 1);  // a recognised name replaces it
  EXPECT_STREQ(get_locale_charset(), "KOI8-R");
}

TEST_F(CharsetGuess, NeverChangesTheEnvironment) {
  setenv("LC_ALL", "de_DE.UTF-8@euro", 1);
  // The value contains both a '.' and an '@', so cutting it at a separator in place would show in
  // the text check. The pointer check would reveal a variable that had been set again to new
  // storage.
  const char *before = getenv("LC_ALL");
  get_locale_charset();
  EXPECT_EQ(getenv("LC_ALL"), before);
  EXPECT_STREQ(before, "de_DE.UTF-8@euro");
}

}  // namespace
