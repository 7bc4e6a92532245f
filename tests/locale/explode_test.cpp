// Locale names split into parts: the two forms, the mask rules for empty
// parts, the normalized codeset, and names that are not locale names at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

using ExplodeTest = tolk_test::TolkTest;

// One split: the eight outputs (the normalized codeset copied and released).
struct Split {
  // Bits as the table below pins them: 0x20 territory, 0x10 codeset, 0x08 normalized codeset, 0x04
  // special, 0x02 sponsor, 0x01 revision. A modifier with text sets both 0x80 and 0x40.
  int mask = 0;
  // These point into the caller's buffer and own nothing, so that buffer must outlive the Split.
  // They have no initial value: the call has to set each one, to null for an absent part, since
  // the tests read them all.
  const char *language, *modifier, *territory, *codeset, *special, *sponsor, *revision;
  bool has_normalized = false;
  std::string normalized;

  // NAME must be writable, because the split puts terminators into it.
  explicit Split(char *name) {
    const char *normal = nullptr;
    mask = _nl_explode_name(name, &language, &modifier, &territory, &codeset, &normal,
                            &special, &sponsor, &revision);
    // The normalized codeset is a separate heap block. It is copied before the release, so a Split
    // still in scope holds no such block when live blocks are counted.
    if (normal != nullptr) {
      has_normalized = true;
      normalized = normal;
      tolk::mem::release(const_cast<char *>(normal));
    }
  }
};

// "-" in a table row: the part is null.
constexpr const char *kNone = "-";

// Null becomes "-" while an empty part stays "", so "de_DE" (no codeset) and "de_DE." (empty
// codeset) compare differently.
std::string shown(const char *part) { return part == nullptr ? kNone : part; }

struct ExplodeCase {
  const char *name;
  int mask;
  // Rows are filled by position, and this order differs from that in Split: the modifier comes
  // after the normalized codeset here.
  const char *language, *territory, *codeset, *normalized, *modifier, *special,
      *sponsor, *revision;
};

TEST_F(ExplodeTest, SplitsEveryFormOfName) {
  // The mask adds up part by part: "de_DE.UTF-8@euro" gives 0x20 + 0x10 + 0x08 + 0xc0 = 0xf8. An
  // empty part may be non-null and still lack its bit: "de_DE." gives codeset "" but mask 0x20,
  // and "de_.x" gives territory "" but mask 0x10. "de_", with no codeset after it, keeps 0x20.
  const ExplodeCase cases[] = {
      // name, mask, language, territory, codeset, normalized, modifier, special, sponsor, revision
      {"de", 0x00, "de", kNone, kNone, kNone, kNone, kNone, kNone, kNone},
      {"de_DE", 0x20, "de", "DE", kNone, kNone, kNone, kNone, kNone, kNone},
      {"de_DE.ISO-8859-1", 0x38, "de", "DE", "ISO-8859-1", "iso88591", kNone, kNone, kNone, kNone},
      {"de_DE.iso88591", 0x30, "de", "DE", "iso88591", kNone, kNone, kNone, kNone, kNone},
      {"de_DE.8859-1", 0x38, "de", "DE", "8859-1", "iso88591", kNone, kNone, kNone, kNone},
      {"de_DE.UTF-8@euro", 0xf8, "de", "DE", "UTF-8", "utf8", "euro", kNone, kNone, kNone},
      {"de_DE.utf8@euro", 0xf0, "de", "DE", "utf8", kNone, "euro", kNone, kNone, kNone},
      {"de_DE@euro", 0xe0, "de", "DE", kNone, kNone, "euro", kNone, kNone, kNone},
      {"de@euro", 0xc0, "de", kNone, kNone, kNone, "euro", kNone, kNone, kNone},
      {"de_DE.UTF-8+x", 0x38, "de", "DE", "UTF-8+x", "utf8x", kNone, kNone, kNone, kNone},
      {"de.UTF-8", 0x00, "de.UTF-8", kNone, kNone, kNone, kNone, kNone, kNone, kNone},
      {"de_DE.", 0x20, "de", "DE", "", kNone, kNone, kNone, kNone, kNone},
      {"de_.x", 0x10, "de", "", "x", kNone, kNone, kNone, kNone, kNone},
      {"de@", 0x40, "de", kNone, kNone, kNone, "", kNone, kNone, kNone},
      {"de_", 0x20, "de", "", kNone, kNone, kNone, kNone, kNone, kNone},
      {"de_DE+aud+spcl,spon_rev", 0xe7, "de", "DE", kNone, kNone, "aud", "spcl", "spon", "rev"},
      {"de+aud", 0xc0, "de", kNone, kNone, kNone, "aud", kNone, kNone, kNone},
      {"de,spon", 0x02, "de", kNone, kNone, kNone, kNone, kNone, "spon", kNone},
      {"de_DE_x", 0x21, "de", "DE", kNone, kNone, kNone, kNone, kNone, "x"},
      {"de_DE.x@a+b,c_d", 0xf0, "de", "DE", "x", kNone, "a+b,c_d", kNone, kNone, kNone},
      {"@euro", 0x00, "@euro", kNone, kNone, kNone, kNone, kNone, kNone, kNone},
      {"_DE", 0x00, "_DE", kNone, kNone, kNone, kNone, kNone, kNone, kNone},
      {"", 0x00, "", kNone, kNone, kNone, kNone, kNone, kNone, kNone},
      // Punctuation alone normalizes to "iso", which differs from it.
      {"de_DE.-", 0x38, "de", "DE", "-", "iso", kNone, kNone, kNone, kNone},
      // Empty parts of the sponsor form keep their bits.
      {"de+,_", 0xc3, "de", kNone, kNone, kNone, "", kNone, "", ""},
      {"de_DE+aud_r", 0xe1, "de", "DE", kNone, kNone, "aud", kNone, kNone, "r"},
  };
  for (const ExplodeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, since the split cannot write into the literal; it is declared
    // before the Split that points into it.
    std::string buffer = c.name;
    Split s(buffer.data());
    EXPECT_EQ(s.mask, c.mask);
    EXPECT_EQ(s.language, buffer.data());
    EXPECT_EQ(shown(s.language), c.language);
    EXPECT_EQ(shown(s.territory), c.territory);
    EXPECT_EQ(shown(s.codeset), c.codeset);
    EXPECT_EQ(s.has_normalized ? s.normalized : kNone, c.normalized);
    // The bit and the string must come together; neither may appear alone.
    EXPECT_EQ(s.has_normalized, (s.mask & PART_NORMALIZED_CODESET) != 0);
    EXPECT_EQ(shown(s.modifier), c.modifier);
    EXPECT_EQ(shown(s.special), c.special);
    EXPECT_EQ(shown(s.sponsor), c.sponsor);
    EXPECT_EQ(shown(s.revision), c.revision);
  }
}

TEST_F(ExplodeTest, CutsTheNameInPlace) {
  char name[] = "de_DE.UTF-8@euro";
  Split s(name);
  // memcmp over all 17 bytes, since a string comparison would stop at the first terminator. The
  // separators at offsets 2, 5 and 11 have become NULs, so the parts start one byte later, at 3, 6
  // and 12.
  EXPECT_EQ(0, std::memcmp(name, "de\0DE\0UTF-8\0euro", sizeof name));
  EXPECT_EQ(s.territory, name + 3);
  EXPECT_EQ(s.codeset, name + 6);
  EXPECT_EQ(s.modifier, name + 12);
}

// Only letters and digits are kept, with letters in lower case, and "iso" goes in front when no
// letter is left: "8859-1" becomes "88591", then "iso88591". An empty codeset has no letter
// either, hence "iso".
TEST_F(ExplodeTest, NormalizesCodesets) {
  struct {
    const char *codeset;
    size_t length;
    const char *normalized;
  } const cases[] = {
      {"ISO-8859-1", 10, "iso88591"}, {"UTF-8", 5, "utf8"},  {"8859-1", 6, "iso88591"},
      {"EUC-JP", 6, "eucjp"},         {"", 0, "iso"},         {"-_.", 3, "iso"},
      {"utf8", 4, "utf8"},
      // Only LENGTH bytes count; the rest need not even be terminated.
      {"UTF-8@euro", 5, "utf8"},      {"KOI8-R", 4, "koi8"},
      // Bytes above 0x7f are no letters in the default locale.
      {"\xc3\xa9" "A1", 4, "a1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.codeset);
    char *normal = _nl_normalize_codeset(c.codeset, c.length);
    ASSERT_NE(normal, nullptr);
    EXPECT_STREQ(normal, c.normalized);
    // The result belongs to the caller and goes back through the library's own release.
    tolk::mem::release(normal);
  }
}

// The language ends at the first '_', '@', '+' or ',', or at the terminator. A dot does not end
// it, so "de.UTF-8_DE" runs to offset 8.
TEST_F(ExplodeTest, FindsTheEndOfTheLanguage) {
  const struct {
    const char *name;
    size_t end;
  } cases[] = {{"de", 2}, {"de_DE", 2}, {"de@euro", 2}, {"de+a", 2}, {"de,s", 2},
               {"de.UTF-8_DE", 8}, {"", 0}, {"_x", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_nl_find_language(c.name), c.name + c.end);
  }
}

// When the normalized codeset cannot be allocated the name splits as if the
// codeset were already normal, and nothing is left allocated.
TEST_F(ExplodeTest, NormalizationOutOfMemory) {
  const int64_t before = tolk::fault::live_blocks();
  tolk::fault::fail_at(1, false);
  EXPECT_EQ(_nl_normalize_codeset("UTF-8", 5), nullptr);
  EXPECT_TRUE(tolk::fault::fired());

  // Armed again, because the first failure was used up by the direct call above.
  tolk::fault::fail_at(1, false);
  char name[] = "de_DE.UTF-8@euro";
  Split s(name);
  EXPECT_TRUE(tolk::fault::fired());
  tolk::fault::reset();
  // 0xf8 without the normalized bit 0x08; the other parts are unaffected.
  EXPECT_EQ(s.mask, 0xf0);
  EXPECT_FALSE(s.has_normalized);
  EXPECT_STREQ(s.codeset, "UTF-8");
  EXPECT_STREQ(s.modifier, "euro");
  EXPECT_EQ(tolk::fault::live_blocks(), before);
}

// Outputs lie inside the buffer and are terminated inside it; the buffer is
// exactly as long as the name, so the sanitizer build sees any overread.
void expect_well_formed(std::vector<char> &buffer) {
  const char *begin = buffer.data();
  const char *end = begin + buffer.size();
  Split s(buffer.data());
  for (const char *part : {s.language, s.modifier, s.territory, s.codeset, s.special,
                           s.sponsor, s.revision}) {
    if (part == nullptr) continue;
    ASSERT_GE(part, begin);
    ASSERT_LT(part, end);
    // The search is bounded by the buffer, so a missing terminator fails the test instead of being
    // read past.
    ASSERT_NE(std::memchr(part, '\0', static_cast<size_t>(end - part)), nullptr);
  }
  EXPECT_EQ(s.has_normalized, (s.mask & PART_NORMALIZED_CODESET) != 0);
  EXPECT_EQ(s.mask & ~0xff, 0);
}

std::vector<char> terminated(const std::string &text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return buffer;
}

TEST_F(ExplodeTest, AcceptsAnyBytes) {
  const std::string megabytes(4u << 20, 'A');
  std::string binary;
  // Starts at 1 because a NUL would end the name early.
  for (int c = 1; c < 256; ++c) binary += static_cast<char>(c);
  const std::vector<std::string> names = {
      "_", "@", "+", ",", ".", "_.", "_.@", "__", "++", ",,", "_+,_", "._@+,", "@@@",
      "de_" + megabytes, "de_DE." + megabytes + "@" + megabytes,
      "de+" + megabytes + "+" + megabytes + "," + megabytes + "_" + megabytes,
      megabytes, binary, "de_DE.\xff\xfe\x80@\x01", "de_\x7f.\x9f" + binary};
  for (const std::string &name : names) {
    // Some names are megabytes long, so only their first 40 bytes go into a failure message.
    SCOPED_TRACE(name.substr(0, 40));
    std::vector<char> buffer = terminated(name);
    expect_well_formed(buffer);
  }
}

TEST_F(ExplodeTest, EnormousCodesetNormalizes) {
  std::string name = "de_DE.";
  for (int i = 0; i < (1 << 20); ++i) name += "U-8";
  std::vector<char> buffer = terminated(name);
  Split s(buffer.data());
  EXPECT_EQ(s.mask, 0x38);
  // Each of the 2^20 "U-8" groups loses its hyphen and keeps two bytes, giving 2 * 2^20. The
  // letters present mean no "iso" is added.
  ASSERT_EQ(s.normalized.size(), 2u << 20);
  EXPECT_EQ(s.normalized.substr(0, 4), "u8u8");
}

}  // namespace
