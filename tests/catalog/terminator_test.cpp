// A converted translation ends in a NUL that the library writes, not in the
// stored NUL passed through the converter: a source charset whose units
// are wider than a byte would take that NUL as part of a unit and leave the
// result without its end.  Each result holds its own bytes and its NUL;
// a translation that does not convert whole comes back as stored.  Through
// the public call, with catalogs in wide charsets as found in the wild
// (byte-order marks, texts whose last unit lacks its final zero byte).
#include <stdlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/catalog_file.h"
#include "support/fixture.h"
#include "support/shim.h"
#include "tolk.h"

namespace {

using tolk_test::CatalogEntry;

class Terminator : public tolk_test::TolkTest {
 protected:
  void SetUp() override {
    TolkTest::SetUp();
    setenv("LANG", "xx_YY.UTF-8", 1);
  }

  // Writes the catalog of DOMAIN, its header naming CHARSET.
  static void write(const std::string &domain, const std::string &charset,
                    const std::vector<CatalogEntry> &entries) {
    std::vector<CatalogEntry> all{
        {"", "Content-Type: text/plain; charset=" + charset + "\n"}};
    all.insert(all.end(), entries.begin(), entries.end());
    ASSERT_TRUE(tolk_test::write_catalog(
        std::string(kLocaleDir) + "/xx/LC_MESSAGES/" + domain + ".mo", all));
  }
};

// The bytes of a text in a wide charset, built from units given as numbers.
std::string utf16le(std::initializer_list<uint16_t> units) {
  std::string s;
  for (uint16_t u : units) {
    s.push_back(static_cast<char>(u & 0xFF));
    s.push_back(static_cast<char>(u >> 8));
  }
  return s;
}
std::string utf32le(std::initializer_list<uint32_t> units) {
  std::string s;
  for (uint32_t u : units)
    for (int shift = 0; shift < 32; shift += 8) s.push_back(static_cast<char>(u >> shift));
  return s;
}

// Each catalog's messages are looked up in the order given, so that a
// failed conversion comes before the next one, whose result must not show
// the failed one's bytes.  The expected result is the whole text up to its
// NUL.
TEST_F(Terminator, WideSourceCharsets) {
  struct Case {
    const char *domain;
    const char *charset;
    const char *codeset;  // bound output codeset; NULL: the locale's (UTF-8)
    std::vector<CatalogEntry> entries;
    std::vector<std::pair<const char *, std::string>> lookups;  // message, result
  } cases[] = {
      {"utf16", "UTF-16", nullptr,
       // One byte is no UTF-16 text: "A" comes back as stored.
       {{"hello", utf16le({0xFEFF, 'H', 'a', 'l', 'l', 'o'})}, {"a", "A"}},
       {{"hello", "Hallo"}, {"a", "A"}, {"hello", "Hallo"}}},
      {"utf16be", "UTF-16BE", nullptr,
       // Begins with a zero byte: as stored it reads as "".
       {{"hi", std::string("\0H\0i", 4)}, {"odd", std::string("\0H\0", 3)}},
       {{"odd", ""}, {"hi", "Hi"}}},
      {"utf32", "UTF-32", nullptr,
       // The last unit of "cut" lacks its final zero byte, which only the
       // stored NUL would supply: no whole text, so as stored.
       {{"hi", utf32le({0xFEFF, 'h', 'i'})}, {"cut", utf32le({0xFEFF, 'h', 'i'}).substr(0, 11)}},
       {{"cut", "\xFF\xFE"}, {"hi", "hi"}}},
      // A stateful target still returns to its initial state before the NUL.
      {"jis", "UTF-16", "ISO-2022-JP",
       {{"japan", utf16le({0xFEFF, 0x65E5, 0x672C})}, {"mixed", utf16le({0xFEFF, 0x65E5, 'x'})}},
       {{"japan", "\x1B$BF|K\\\x1B(B"}, {"mixed", "\x1B$BF|\x1B(Bx"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.domain);
    write(c.domain, c.charset, c.entries);
    if (c.codeset) shim::bind_textdomain_codeset(c.domain, c.codeset);
    for (const auto &[message, expected] : c.lookups) {
      SCOPED_TRACE(message);
      const char *got = shim::dgettext(c.domain, message);
      EXPECT_EQ(std::string(got), expected);
      EXPECT_EQ(shim::dgettext(c.domain, message), got);
    }
  }
}

}  // namespace
