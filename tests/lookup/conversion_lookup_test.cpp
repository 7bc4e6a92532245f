// Translations through the public calls come back in the output charset:
// the bound codeset, OUTPUT_CHARSET or the locale's charset, converted by
// the system's iconv.  Catalogs lie under T:/usr/share/locale/de.
#include <iconv.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using tolk_test::CatalogEntry;
using tolk_test::header_entry;

// The whole of IN converted by a fresh descriptor, or "(fails)".
std::string reference(const char *to, const char *from, const std::string &in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(fails)";
  std::string out(in.size() * 8 + 16, '\0');
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = out.data();
  size_t ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "(fails)";
  out.resize(out.size() - ol);
  return out;
}

class ConversionLookup : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    setenv("LC_ALL", "de_DE", 1);  // finds the catalogs under "de"
  }

  // Writes the catalog of DOMAIN: a header naming CHARSET (none when
  // empty) and the given messages.
  static void write(const std::string &domain, const std::string &charset,
                    std::vector<CatalogEntry> entries) {
    entries.insert(entries.begin(), header_entry(charset));
    ASSERT_TRUE(tolk_test::write_catalog(
        std::string(kLocaleDir) + "/de/LC_MESSAGES/" + domain + ".mo", entries));
  }
  // Writes a catalog whose header is exactly HEADER.
  static void write_raw_header(const std::string &domain, const std::string &header,
                               const std::vector<CatalogEntry> &entries) {
    std::vector<CatalogEntry> all{{"", header}};
    all.insert(all.end(), entries.begin(), entries.end());
    ASSERT_TRUE(tolk_test::write_catalog(
        std::string(kLocaleDir) + "/de/LC_MESSAGES/" + domain + ".mo", all));
  }

  static std::string tr(const char *domain, const char *msgid) {
    return shim::dgettext(domain, msgid);
  }
};

TEST_F(ConversionLookup, ConvertsIntoTheChosenCharset) {
  struct Case {
    const char *domain;
    const char *charset;      // of the catalog
    std::string stored;
    const char *codeset;      // bound codeset, or NULL
    const char *output;       // OUTPUT_CHARSET at load, or NULL
    std::string expected;
  } cases[] = {
      {"latin1", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e, \xE2\x82\xAC" "5 \xE2\x80\x9Cq\xE2\x80\x9D",
       "ISO-8859-1", nullptr, "Gr\xFC\xDF" "e, EUR5 \"q\""},  // transliterated
      {"russian", "UTF-8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
                           "\xD0\xBC\xD0\xB8\xD1\x80",
       nullptr, "KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2"},
      {"japanese", "UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "ISO-2022-JP", "KOI8-R",
       "\x1B$BF|K\\8l\x1B(B"},
      {"to_utf8", "ISO-8859-1", "caf\xE9 \xFC", nullptr, "UTF-8", "caf\xC3\xA9 \xC3\xBC"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.domain);
    write(c.domain, c.charset, {{"msg", c.stored}});
    if (c.codeset) shim::bind_textdomain_codeset(c.domain, c.codeset);
    if (c.output)
      setenv("OUTPUT_CHARSET", c.output, 1);
    else
      unsetenv("OUTPUT_CHARSET");
    const char *first = shim::dgettext(c.domain, "msg");
    EXPECT_EQ(std::string(first), c.expected);
    EXPECT_EQ(shim::dgettext(c.domain, "msg"), first);  // the same copy
  }
}

TEST_F(ConversionLookup, LocaleCharsetIsTheTargetWithoutACodeset) {
  write("d", "UTF-8", {{"msg", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"}});
  setenv("LC_ALL", "de_DE.ISO8859-1", 1);
  EXPECT_EQ(tr("d", "msg"), "\xE9t\xE9 EUR");
}

TEST_F(ConversionLookup, LocaleCharsetPassesThroughTheAliasFile) {
  tolk_test::write_file("T:/usr/lib/charset.alias", "ISO-8859-1 ISO-8859-15\n");
  write("d", "UTF-8", {{"msg", "\xE2\x82\xAC"}});
  setenv("LC_ALL", "de_DE.ISO8859-1", 1);
  EXPECT_EQ(tr("d", "msg"), "\xA4");  // the euro sign of ISO-8859-15
}

TEST_F(ConversionLookup, PluralFormsAreConvertedTogether) {
  write("d", "UTF-8",
        {tolk_test::plural_entry("file", "files", {"Datei \xC3\xA4", "Dateien \xC3\xB6"})});
  shim::bind_textdomain_codeset("d", "ISO-8859-1");
  const char *one = shim::dngettext("d", "file", "files", 1);
  const char *many = shim::dngettext("d", "file", "files", 5);
  EXPECT_STREQ(one, "Datei \xE4");
  EXPECT_STREQ(many, "Dateien \xF6");
  EXPECT_EQ(many, one + std::strlen(one) + 1);  // forms stay together in one entry
}

TEST_F(ConversionLookup, CodesetChangeConvertsAfreshWhileOldTextsStay) {
  write("d", "UTF-8", {{"msg", "\xC3\xA9t\xC3\xA9"}, {"other", "\xC3\xBC"}});
  shim::bind_textdomain_codeset("d", "ISO-8859-1");
  const char *latin = shim::dgettext("d", "msg");
  ASSERT_STREQ(latin, "\xE9t\xE9");

  shim::bind_textdomain_codeset("d", "UTF-16LE");
  const char *wide = shim::dgettext("d", "msg");
  EXPECT_NE(wide, latin);
  EXPECT_EQ(std::string(wide, 8), std::string("\xE9\0t\0\xE9\0\0\0", 8));
  EXPECT_STREQ(latin, "\xE9t\xE9");  // returned before the change: unchanged

  shim::bind_textdomain_codeset("d", "ISO-8859-1");  // back again: a fresh copy
  const char *again = shim::dgettext("d", "msg");
  EXPECT_STREQ(again, "\xE9t\xE9");
  EXPECT_NE(again, latin);
  EXPECT_EQ(shim::dgettext("d", "msg"), again);
}

TEST_F(ConversionLookup, ConvertedFormLongerThanOneBlock) {
  std::string japanese;
  while (japanese.size() < 7000) japanese += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ";
  const std::string latin(5000, 'x');
  write("d", "UTF-8", {{"jp", japanese}, {"long", latin + "\xC3\xA9"}, {"short", "\xE6\x97\xA5"}});
  shim::bind_textdomain_codeset("d", "ISO-2022-JP");
  const char *short_one = shim::dgettext("d", "short");  // part of the first block
  std::string expected = reference("ISO-2022-JP//TRANSLIT", "UTF-8", japanese + '\0');
  ASSERT_GT(expected.size(), 4076u);
  const char *jp = shim::dgettext("d", "jp");
  EXPECT_EQ(std::string(jp, expected.size()), expected);
  EXPECT_EQ(shim::dgettext("d", "jp"), jp);
  EXPECT_STREQ(short_one, "\x1B$BF|\x1B(B");  // still readable

  shim::bind_textdomain_codeset("d", "ISO-8859-1");
  EXPECT_EQ(tr("d", "long"), latin + "\xE9");
  EXPECT_EQ(std::string(jp, expected.size()), expected);
}

TEST_F(ConversionLookup, InvalidBytesComeBackStoredAndAreTriedAgain) {
  const std::string bad = "bad \xFF\xFE";
  write("d", "UTF-8", {{"bad", bad}, {"good", "\xC3\xA9"}});
  shim::bind_textdomain_codeset("d", "ISO-8859-1");
  errno = 4321;
  EXPECT_EQ(tr("d", "bad"), bad);
  EXPECT_EQ(errno, 4321);  // a failed conversion leaves errno alone
  EXPECT_EQ(tr("d", "good"), "\xE9");
  EXPECT_EQ(tr("d", "bad"), bad);
}

// Whatever the header or the codeset names, the text is converted with
// exactly those names, or comes back as stored when the system's iconv
// rejects them.
TEST_F(ConversionLookup, BadHeadersAndCodesetsNamingNoCharset) {
  const std::string stored = "\xC3\xA9t\xC3\xA9";
  struct Case {
    const char *domain;
    std::string header;  // the Content-Type line
    std::string source;  // the name passed for it ("-": no conversion)
    const char *codeset;
  } cases[] = {
      {"empty", "charset=\n", "", "ISO-8859-1"},
      {"overlong", "charset=" + std::string(400, 'U') + "\n", std::string(400, 'U'),
       "ISO-8859-1"},
      {"cr", "charset=UTF-8\r\n", "UTF-8\r", "ISO-8859-1"},
      {"semicolon", "charset=UTF-8;\n", "UTF-8;", "ISO-8859-1"},
      {"nocharset", "text/plain\n", "-", "ISO-8859-1"},
      {"badcodeset", "charset=UTF-8\n", "UTF-8", "NO-SUCH-CHARSET"},
      {"emptycodeset", "charset=UTF-8\n", "UTF-8", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.domain);
    write_raw_header(c.domain, "Content-Type: " + c.header, {{"msg", stored}});
    shim::bind_textdomain_codeset(c.domain, c.codeset);
    std::string expected = stored;
    if (c.source != "-") {
      std::string converted = reference((std::string(c.codeset) + "//TRANSLIT").c_str(),
                                        c.source.c_str(), stored + '\0');
      if (converted != "(fails)") expected = converted.c_str();
    }
    EXPECT_EQ(tr(c.domain, "msg"), expected);
  }
  setenv("OUTPUT_CHARSET", "NO-SUCH-CHARSET", 1);
  write("env", "UTF-8", {{"msg", stored}});
  EXPECT_EQ(tr("env", "msg"), stored);
}

// Allocation failures in the lookup of a converting catalog whose setup is
// renewed each round (a failed table lasts only until the next setup): a
// round gives the untranslated message, the stored text or the right
// conversion, never anything else.
TEST_F(ConversionLookup, AllocationFailuresGiveStoredOrConvertedText) {
  const std::string stored = "\xC3\xA9t\xC3\xA9 " + std::string(6000, 'z');
  write("d", "UTF-8", {{"msg", stored}, {"two", "\xC3\xBC"}});
  shim::bind_textdomain_codeset("d", "UTF-8");
  ASSERT_EQ(tr("d", "msg"), stored);
  const char *codesets[] = {"ISO-8859-1", "UTF-16LE"};
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    const char *codeset = codesets[n % 2];
    shim::bind_textdomain_codeset("d", codeset);
    std::string expected = reference(codeset, "UTF-8", stored + '\0');
    tolk::fault::fail_at(n, false);
    const char *got = shim::dgettext("d", "msg");
    bool fired = tolk::fault::fired();
    tolk::fault::reset();
    if (std::strcmp(got, "msg") != 0) {  // not the untranslated message
      EXPECT_TRUE(std::string(got) == stored ||
                  std::memcmp(got, expected.data(), expected.size()) == 0);
    }
    if (!fired) {
      EXPECT_EQ(std::string(got, expected.size()), expected);
      break;
    }
  }
}

}  // namespace
