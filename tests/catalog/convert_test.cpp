// Conversion of found translations into the pool: cached entries, block
// carving and growth, alignment, the shift state of stateful targets, and
// every failure of the failure table.  The catalogs here are made by hand
// (a record with a descriptor of the test's choosing), so that only the
// conversion step is under test.
#include <iconv.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/conversion_pool.h"
#include "common/alloc.h"
#include "lookup/recorder.h"
#include "support/catalog_node.h"
#include "support/catalog_file.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

using tolk::conversion_pool_left;
using tolk::TEST_conversion_pool_lists;
using tolk::conversion_pool_next;

// The whole of IN converted by a fresh descriptor (the expected output).
std::string reference(const char *to, const char *from, const std::string &in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(in.size() * 8 + 16, '\0');
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = out.data();
  size_t ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// The bytes of a stored translation with its final NUL, as the search hands
// them over.
std::string stored(const std::string &text) { return std::string(text.data(), text.size() + 1); }

struct Found {
  const char *text;
  size_t length;
  std::string bytes() const { return std::string(text, length); }
};

// A catalog record and its node, with a descriptor TO <- FROM (or none).
class HandCatalog {
 public:
  HandCatalog(uint32_t count, const char *to, const char *from) {
    catalog_.string_count = count;
    catalog_.converter = to ? iconv_open(to, from) : tolk::no_converter();
    if (to) {
      EXPECT_NE(catalog_.converter, tolk::no_converter()) << to;
    }
    node_ = static_cast<catalog_file *>(calloc(1, sizeof(catalog_file) + sizeof(catalog_file *)));
    node_->file_name = "hand-made";
    node_->settled = 1;
    node_->catalog = &catalog_;
  }
  ~HandCatalog() {
    _nl_free_domain_conv(&catalog_);
    free(node_);
  }

  // The conversion step for entry INDEX whose stored translation is TEXT
  // (kept alive by the caller).
  Found find(uint32_t index, const std::string &text, domain_binding *binding = nullptr) {
    Found f{nullptr, 0};
    f.text = tolk::convert_translation(node_, binding, index, text.c_str(), text.size() + 1,
                                       &f.length);
    return f;
  }

  domain_catalog &catalog() { return catalog_; }

 private:
  domain_catalog catalog_{};
  catalog_file *node_;
};

uint32_t length_word(const char *converted_text) {
  uint32_t w;
  std::memcpy(&w, converted_text - 4, 4);
  return w;
}

class ConvertTranslation : public tolk_test::TolkTest {};

TEST_F(ConvertTranslation, ConvertsOnceAndReturnsTheSameEntryLater) {
  HandCatalog c(3, "ISO-8859-1//TRANSLIT", "UTF-8");
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";  // Grüße €
  Found first = c.find(1, text);
  EXPECT_EQ(first.bytes(), reference("ISO-8859-1//TRANSLIT", "UTF-8", stored(text)));
  EXPECT_EQ(first.bytes().substr(0, 5), "Gr\xFC\xDF" "e");
  EXPECT_EQ(first.length, length_word(first.text));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first.text - 4) % 4, 0u);
  EXPECT_NE(first.text, text.c_str());
  ASSERT_NE(c.catalog().converted, nullptr);
  EXPECT_EQ(c.catalog().converted[1], first.text - 4);
  EXPECT_EQ(c.catalog().converted[0], nullptr);

  char *next = conversion_pool_next;
  size_t left = conversion_pool_left;
  Found again = c.find(1, text);
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(again.length, first.length);
  EXPECT_EQ(conversion_pool_next, next);  // nothing converted again
  EXPECT_EQ(conversion_pool_left, left);
}

TEST_F(ConvertTranslation, NoConverterReturnsTheStoredTextAndMakesNoTable) {
  HandCatalog c(2, nullptr, nullptr);
  const std::string text = "as stored";
  Found f = c.find(0, text);
  EXPECT_EQ(f.text, text.c_str());
  EXPECT_EQ(f.length, text.size() + 1);
  EXPECT_EQ(c.catalog().converted, nullptr);
  EXPECT_EQ(conversion_pool_next, nullptr);
}

TEST_F(ConvertTranslation, EntriesAreCarvedAlignedFromOneBlock) {
  HandCatalog c(8, "UTF-8//TRANSLIT", "UTF-8");
  std::vector<std::string> texts = {"a", "bb", "ccc", "dddd", "eeeee", "", "plural\0forms"};
  texts[6] = std::string("one\0two\0three", 13);  // plural forms keep their NULs
  int64_t live_before = tolk::fault::live_blocks();
  const char *block_end = nullptr;
  for (uint32_t i = 0; i < texts.size(); ++i) {
    const char *entry = conversion_pool_next;
    size_t left = conversion_pool_left;
    Found f = c.find(i, texts[i]);
    ASSERT_EQ(f.bytes(), stored(texts[i])) << i;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(f.text - 4) % 4, 0u) << i;
    if (i == 0) {
      // The first conversion allocates the first 4080-byte block.
      entry = f.text - 4;
      left = tolk::kPoolBlockSize;
      block_end = entry + tolk::kPoolBlockSize;
    }
    EXPECT_EQ(f.text - 4, entry) << i;
    size_t rest = left - (4 + f.length);
    EXPECT_EQ(conversion_pool_next, entry + 4 + f.length + rest % 4) << i;
    EXPECT_EQ(conversion_pool_left, rest - rest % 4) << i;
    EXPECT_EQ(conversion_pool_left % 4, 0u);
    EXPECT_EQ(conversion_pool_next + conversion_pool_left, block_end) << i;
  }
  // One block, one table, and the list that keeps pool blocks reachable.
  EXPECT_EQ(tolk::fault::live_blocks(), live_before + 3);
}

TEST_F(ConvertTranslation, FreshBlockWhenTheRemainderIsTooSmallAndOldEntriesStay) {
  HandCatalog c(3, "UTF-8//TRANSLIT", "UTF-8");
  const std::string first(3000, 'x');
  const std::string second(2000, 'y');  // does not fit behind the first
  Found a = c.find(0, first);
  const char *first_block = a.text - 4;
  int64_t live = tolk::fault::live_blocks();
  Found b = c.find(1, second);
  EXPECT_EQ(tolk::fault::live_blocks(), live + 1);
  EXPECT_EQ(b.bytes(), stored(second));
  EXPECT_TRUE(b.text - 4 < first_block || b.text - 4 >= first_block + tolk::kPoolBlockSize);
  EXPECT_EQ(conversion_pool_left, (tolk::kPoolBlockSize - 4 - 2001) / 4 * 4);
  EXPECT_EQ(a.bytes(), stored(first));  // the abandoned block is still readable
  EXPECT_EQ(c.find(0, first).text, a.text);
}

// Entries in a block that no table points to any more (the catalog's table
// was released, here with the catalog itself) stay readable and reachable:
// the pool lists every block it ever made, so leak checkers see them kept.
TEST_F(ConvertTranslation, AbandonedBlocksStayListed) {
  const std::string first(3000, 'x');
  const std::string second(2000, 'y');
  const char *old_entry;
  {
    HandCatalog c(2, "UTF-8//TRANSLIT", "UTF-8");
    old_entry = c.find(0, first).text;
    ASSERT_NE(old_entry, first.c_str());
    // Does not fit behind the first: the first block is abandoned.
    ASSERT_NE(c.find(1, second).text, second.c_str());
  }
  EXPECT_TRUE(TEST_conversion_pool_lists(old_entry));
  EXPECT_EQ(std::string(old_entry), first);
  EXPECT_TRUE(TEST_conversion_pool_lists(conversion_pool_next - 1));
  EXPECT_FALSE(TEST_conversion_pool_lists(first.c_str()));
}

TEST_F(ConvertTranslation, LongTranslationGrowsItsBlockInMultiplesOf4080) {
  struct Case {
    size_t bytes;       // converted length with the NUL
    size_t block_size;  // the block it ends up in
  } cases[] = {{4076, 4080}, {4077, 8160}, {8156, 8160}, {8157, 12240}, {30000, 32640},
               // Past 16 blocks the block grows by half its size (rounded up
               // to 4080s): 65280, 97920, 146880, 220320.
               {65276, 65280}, {65277, 97920}, {200000, 220320}};
  uint32_t index = 0;
  HandCatalog c(8, "UTF-8//TRANSLIT", "UTF-8");
  for (const Case &k : cases) {
    const std::string text(k.bytes - 1, static_cast<char>('a' + index));
    int64_t live = tolk::fault::live_blocks();
    Found f = c.find(index, text);
    ASSERT_EQ(f.bytes(), stored(text)) << k.bytes;
    EXPECT_EQ(f.length, k.bytes);
    // One new block (grown in place or moved, never two), entry at its start;
    // the first conversion also makes the table and the list of blocks.
    EXPECT_EQ(tolk::fault::live_blocks(), live + (index == 0 ? 3 : 1)) << k.bytes;
    EXPECT_EQ(conversion_pool_left, (k.block_size - 4 - k.bytes) / 4 * 4) << k.bytes;
    EXPECT_EQ(conversion_pool_next + conversion_pool_left, f.text - 4 + k.block_size)
        << k.bytes;
    ++index;
  }
}

// A stateful target: every attempt must start in the initial shift state,
// both when a retry after running out of room converts the text again and
// for the message after a failed conversion.
TEST_F(ConvertTranslation, StatefulTargetStartsEveryAttemptInTheInitialState) {
  const char *to = "ISO-2022-JP//TRANSLIT";
  HandCatalog c(4, to, "UTF-8");
  std::string japanese;
  while (japanese.size() < 9000)  // 3 bytes a character in, 2 out
    japanese += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
  const std::string mixed = japanese + " and ASCII " + japanese;

  Found big = c.find(0, mixed);  // needs a second, grown block
  std::string expected = reference(to, "UTF-8", stored(mixed));
  ASSERT_GT(expected.size(), 4076u);
  EXPECT_EQ(big.bytes(), expected);
  EXPECT_EQ(big.bytes().substr(0, 3), "\x1B$B");

  // Invalid input in the middle of a Japanese run fails the conversion and
  // leaves the descriptor shifted; the next message must not inherit that.
  const std::string broken = "\xE6\x97\xA5\xE6\x9C\xAC\xFF";
  Found failed = c.find(1, broken);
  EXPECT_EQ(failed.text, broken.c_str());
  const std::string next = "\xE6\x97\xA5\xE6\x9C\xAC";
  EXPECT_EQ(c.find(2, next).bytes(), reference(to, "UTF-8", stored(next)));

  // And a retry that runs out of room again, after the pool was used.
  Found again = c.find(3, mixed);
  EXPECT_EQ(again.bytes(), expected);
}

// The converter gets the text without its stored NUL, and the library
// writes the NUL itself after the return to the initial shift state: a
// source of wide units would otherwise take the stored NUL as part of a
// unit.  A text that is no whole number of units comes back as stored.  The
// entry's alignment bytes behind the NUL are zero, so a target of wide
// units ends in a whole zero unit as well.
TEST_F(ConvertTranslation, TheLibraryWritesTheTerminator) {
  const std::string bom16 = "\xFF\xFE";
  const std::string bom32("\xFF\xFE\0\0", 4);
  struct Case {
    const char *to;
    const char *from;
    std::string text;      // as stored, without its NUL
    std::string expected;  // without the NUL; "-": comes back as stored
    size_t zeros;          // zero bytes from the end of EXPECTED on
  } cases[] = {
      {"UTF-8", "UTF-16", bom16 + std::string("H\0i\0", 4), "Hi", 1},
      {"UTF-8", "UTF-16", "A", "-", 0},
      {"UTF-8", "UTF-32BE", std::string("\0\0\0A", 4), "A", 1},
      {"UTF-8", "UTF-32", bom32 + std::string("h\0\0\0i\0\0", 7), "-", 0},
      {"UTF-16LE", "UTF-8", "ab", std::string("a\0b\0", 4), 2},
      {"UTF-32LE", "UTF-8", "ab", std::string("a\0\0\0b\0\0\0", 8), 4},
      {"UTF-32LE", "UTF-8", "", "", 4},
      {"ISO-2022-JP", "UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC", "\x1B$BF|K\\\x1B(B", 1},
      // Plural forms: each form returns to ASCII before its NUL.
      {"ISO-2022-JP", "UTF-8", std::string("\xE6\x97\xA5\0\xE6\x9C\xAC", 7),
       std::string("\x1B$BF|\x1B(B\0\x1B$BK\\\x1B(B", 17), 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.to) + " <- " + k.from + ": " + k.text);
    HandCatalog c(1, k.to, k.from);
    Found f = c.find(0, k.text);
    if (k.expected == "-") {
      EXPECT_EQ(f.text, k.text.c_str());
      EXPECT_EQ(f.length, k.text.size() + 1);
      EXPECT_EQ(c.catalog().converted[0], nullptr);
      continue;
    }
    EXPECT_EQ(f.bytes(), k.expected + '\0');
    EXPECT_EQ(f.length, length_word(f.text));
    EXPECT_EQ(std::string(f.text + k.expected.size(), k.zeros), std::string(k.zeros, '\0'));
  }
}

// The NUL and the return to the initial shift state need room too: a text
// whose converted characters fit the block but whose shift sequence or NUL
// does not is converted again into a grown block.
TEST_F(ConvertTranslation, ShiftSequenceAndTerminatorAtTheEndOfABlock) {
  const char *to = "ISO-2022-JP";
  struct Case {
    size_t kanji;       // converted: ESC $ B, 2 bytes each, ESC ( B, NUL
    size_t block_size;  // the block the entry ends up in
  } cases[] = {{2035, 8160}, {2034, 4080}, {2036, 8160}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kanji);
    HandCatalog c(1, to, "UTF-8");
    std::string text;
    for (size_t i = 0; i < k.kanji; ++i) text += "\xE6\x97\xA5";
    const std::string expected = reference(to, "UTF-8", stored(text));
    ASSERT_EQ(expected.size(), 2 * k.kanji + 7);
    ASSERT_EQ(expected.substr(expected.size() - 4), std::string("\x1B(B\0", 4));
    // Start from an empty pool, as a fresh process would.
    conversion_pool_next = nullptr;
    conversion_pool_left = 0;
    Found f = c.find(0, text);
    EXPECT_EQ(f.bytes(), expected);
    EXPECT_EQ(conversion_pool_next + conversion_pool_left, f.text - 4 + k.block_size);
  }
}

TEST_F(ConvertTranslation, InvalidInputComesBackUnconvertedAndIsTriedAgain) {
  HandCatalog c(2, "ASCII", "UTF-8");  // no transliteration: é fails
  const std::string text = "caf\xC3\xA9";
  const std::string bad = "bad \xC3";  // incomplete sequence
  Found ok = c.find(1, "plain");
  (void)ok;
  char *next = conversion_pool_next;
  size_t left = conversion_pool_left;
  for (const std::string *t : {&text, &bad}) {
    Found f = c.find(0, *t);
    EXPECT_EQ(f.text, t->c_str());
    EXPECT_EQ(f.length, t->size() + 1);
    EXPECT_EQ(c.catalog().converted[0], nullptr);
    EXPECT_EQ(conversion_pool_next, next);  // the pool is left as it was
    EXPECT_EQ(conversion_pool_left, left);
  }
  // The next search converts again: with a descriptor that can, it works.
  iconv_close(static_cast<iconv_t>(c.catalog().converter));
  c.catalog().converter = iconv_open("ISO-8859-1", "UTF-8");
  EXPECT_EQ(c.find(0, text).bytes(), std::string("caf\xE9", 5));
}

TEST_F(ConvertTranslation, TableAllocationFailureHoldsUntilTheNextSetup) {
  HandCatalog c(2, "ISO-8859-1//TRANSLIT", "UTF-8");
  const std::string text = "\xC3\xA9t\xC3\xA9";
  int64_t live = tolk::fault::live_blocks();
  tolk::fault::fail_at(1, false);
  Found f = c.find(0, text);
  EXPECT_TRUE(tolk::fault::fired());
  tolk::fault::reset();
  EXPECT_EQ(f.text, text.c_str());
  EXPECT_EQ(c.catalog().converted, tolk::converted_table_failed());
  // Memory is back, but the catalog stays unconverted.
  EXPECT_EQ(c.find(0, text).text, text.c_str());
  EXPECT_EQ(c.find(1, text).text, text.c_str());
  EXPECT_EQ(conversion_pool_next, nullptr);
  EXPECT_EQ(tolk::fault::live_blocks(), live);
  // A teardown leaves the marker alone and starts a fresh table next time.
  void *cd = c.catalog().converter;
  c.catalog().converter = tolk::no_converter();
  _nl_free_domain_conv(&c.catalog());
  EXPECT_EQ(c.catalog().converted, nullptr);
  c.catalog().converter = cd;
  EXPECT_EQ(c.find(0, text).bytes(), std::string("\xE9t\xE9", 4));
}

TEST_F(ConvertTranslation, PoolAllocationFailureEmptiesThePool) {
  HandCatalog c(4, "UTF-8", "UTF-8");
  const std::string small = "small";
  const std::string large(6000, 'L');
  // Allocations: 1 the table, 2 the first block.
  tolk::fault::fail_at(2, false);
  Found f = c.find(0, small);
  tolk::fault::reset();
  EXPECT_EQ(f.text, small.c_str());
  EXPECT_EQ(conversion_pool_next, nullptr);
  EXPECT_EQ(conversion_pool_left, 0u);
  EXPECT_EQ(c.catalog().converted[0], nullptr);
  Found g = c.find(0, small);  // tried again, now with memory
  EXPECT_EQ(g.bytes(), stored(small));

  // Growing a block fails: the grown block goes back, the pool is emptied,
  // earlier entries stay.
  int64_t live = tolk::fault::live_blocks();
  tolk::fault::fail_at(2, false);  // 1 the new block, 2 its growth
  Found h = c.find(1, large);
  EXPECT_TRUE(tolk::fault::fired());
  tolk::fault::reset();
  EXPECT_EQ(h.text, large.c_str());
  EXPECT_EQ(conversion_pool_next, nullptr);
  EXPECT_EQ(conversion_pool_left, 0u);
  EXPECT_EQ(tolk::fault::live_blocks(), live);
  EXPECT_EQ(c.find(0, small).text, g.text);
  EXPECT_EQ(c.find(1, large).bytes(), stored(large));
}

// Every allocation of a run of conversions made to fail in turn: each
// message comes back either converted correctly or exactly as stored, and
// what is held afterwards is only the table and the blocks in use.
TEST_F(ConvertTranslation, SweepGivesOnlyConvertedOrStoredTexts) {
  const std::vector<std::string> texts = {"\xC3\xA9l\xC3\xA8ve", std::string(5000, 'x'),
                                          "\xC3\xBC", std::string(9000, 'y'), "z"};
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    bool fired;
    {
      HandCatalog c(static_cast<uint32_t>(texts.size()), "ISO-8859-1", "UTF-8");
      int64_t live = tolk::fault::live_blocks();
      tolk::fault::fail_at(n, false);
      std::vector<Found> got;
      for (uint32_t i = 0; i < texts.size(); ++i) got.push_back(c.find(i, texts[i]));
      fired = tolk::fault::fired();
      tolk::fault::reset();
      int64_t converted = 0;
      for (uint32_t i = 0; i < texts.size(); ++i) {
        std::string expected = reference("ISO-8859-1", "UTF-8", stored(texts[i]));
        if (got[i].text == texts[i].c_str()) {
          EXPECT_TRUE(c.catalog().converted == tolk::converted_table_failed() ||
                      c.catalog().converted[i] == nullptr);
        } else {
          EXPECT_EQ(got[i].bytes(), expected) << i;
          ++converted;
        }
      }
      if (!fired) {
        EXPECT_EQ(converted, static_cast<int64_t>(texts.size()));
      }
      // Kept: the table (unless it failed) and blocks that hold an entry; a
      // block whose growth failed went back.
      int64_t table = c.catalog().converted == tolk::converted_table_failed() ? 0 : 1;
      int64_t kept = tolk::fault::live_blocks() - live;
      EXPECT_LE(kept, table + converted);
      if (converted > 0) {
        EXPECT_GE(kept, table + 1);
      }
    }
    if (!fired) break;
  }
}

// ---------------------------------------------------------------------------
// Setup and teardown on catalogs loaded from files.

// A binding record made by hand: domain "d", the codeset of the test's
// choosing (NULL for none).
class Binding {
 public:
  explicit Binding(const char *codeset, int32_t changes = 1) {
    b_ = static_cast<domain_binding *>(calloc(1, sizeof(domain_binding) + 2));
    b_->directory = const_cast<char *>("dir");
    b_->domain_name[0] = 'd';
    set(codeset, changes);
  }
  ~Binding() {
    free(b_->codeset);
    free(b_);
  }
  // A new codeset, counted as bind_textdomain_codeset counts it.
  void set(const char *codeset, int32_t changes) {
    free(b_->codeset);
    b_->codeset = codeset ? strdup(codeset) : nullptr;
    b_->codeset_changes = changes;
  }
  domain_binding *get() { return b_; }

 private:
  domain_binding *b_;
};

class ConversionSetup : public tolk_test::TolkTest {
 protected:
  // Writes a catalog with the header text HEADER (none when NULL) and the
  // messages ("one", TRANSLATION), ("two", "zw\xC3\xB6lf"); loads it with
  // BINDING.
  std::unique_ptr<tolk_test::OwnedNode> load(const char *header, domain_binding *binding,
                                             const std::string &translation = "\xC3\xA9t\xC3\xA9") {
    std::vector<tolk_test::CatalogEntry> entries;
    if (header) entries.push_back({"", header});
    entries.push_back({"one", translation});
    entries.push_back({"two", "zw\xC3\xB6lf"});
    std::string path = "c";
    path += std::to_string(files_++);
    path += ".mo";
    EXPECT_TRUE(tolk_test::write_catalog(path, entries));
    auto node = std::make_unique<tolk_test::OwnedNode>(path);
    _nl_load_domain(node->get(), binding);
    EXPECT_NE(node->catalog(), nullptr);
    return node;
  }

  static std::string find(tolk_test::OwnedNode &node, const char *message,
                          domain_binding *binding, const char **pointer = nullptr) {
    size_t length = 0;
    const char *t = _nl_find_msg(node.get(), binding, message, &length);
    if (pointer) *pointer = t;
    return t ? std::string(t, length) : "(none)";
  }

  static bool in_image(const domain_catalog *c, const char *p) {
    return p >= c->image && p < c->image + c->image_size;
  }

 private:
  int files_ = 0;
};

std::string content_type(const std::string &charset_line) {
  return "Project-Id-Version: t\nContent-Type: text/plain; " + charset_line +
         "\nContent-Transfer-Encoding: 8bit\n";
}

TEST_F(ConversionSetup, OutputCharsetChoiceAndTheNamesPassed) {
  const std::string long_name(300, 'A');
  struct Case {
    const char *what;
    std::string header;         // the charset part of the header
    const char *codeset;        // binding codeset; "-" for no binding
    const char *output_charset; // NULL: unset
    const char *lc_all;         // NULL: unset
    const char *source;         // expected report
    const char *target;         // NULL: the pair was rejected
  } cases[] = {
      {"environment", "charset=ISO-8859-1", "-", "UTF-8", nullptr, "ISO-8859-1", "UTF-8//TRANSLIT"},
      {"binding wins", "charset=ISO-8859-1", "UTF-8", "KOI8-R", nullptr, "ISO-8859-1",
       "UTF-8//TRANSLIT"},
      {"binding without codeset", "charset=ISO-8859-1", nullptr, "KOI8-R", nullptr,
       "ISO-8859-1", "KOI8-R//TRANSLIT"},
      {"empty OUTPUT_CHARSET is unset", "charset=UTF-8", "-", "", "ru_RU.KOI8-R", "UTF-8",
       "KOI8-R//TRANSLIT"},
      {"locale charset", "charset=UTF-8", nullptr, nullptr, "de_DE.ISO8859-1", "UTF-8",
       "ISO-8859-1//TRANSLIT"},
      {"empty codeset used as is", "charset=UTF-8", "", "KOI8-R", nullptr, "UTF-8", "//TRANSLIT"},
      {"nothing known: empty locale charset", "charset=UTF-8", "-", nullptr, nullptr, "UTF-8",
       "//TRANSLIT"},
      {"suffix always appended", "charset=UTF-8", "ISO-8859-1//TRANSLIT", nullptr, nullptr,
       "UTF-8", "ISO-8859-1//TRANSLIT//TRANSLIT"},
      {"OUTPUT_CHARSET naming no charset", "charset=UTF-8", "-", "NO-SUCH-CHARSET", nullptr,
       "UTF-8", nullptr},
      {"binding codeset naming no charset", "charset=UTF-8", "NO-SUCH-CHARSET", "UTF-8", nullptr,
       "UTF-8", nullptr},
      {"ends at a tab", "charset=KOI8-R\tx", "-", "UTF-8", nullptr, "KOI8-R", "UTF-8//TRANSLIT"},
      {"ends at a space", "charset=KOI8-R x", "-", "UTF-8", nullptr, "KOI8-R", "UTF-8//TRANSLIT"},
      {"CR is kept", "charset=UTF-8\r", "-", "UTF-8", nullptr, "UTF-8\r", "*"},
      {"semicolon is kept", "charset=UTF-8;", "-", "UTF-8", nullptr, "UTF-8;", "*"},
      {"empty charset", "charset=", "-", "UTF-8", nullptr, "", "*"},
      {"over-long charset", "charset=" + long_name, "-", "UTF-8", nullptr, long_name.c_str(),
       nullptr},
      {"first occurrence anywhere", "x-mycharset=KOI8-R charset=UTF-8", "-", "UTF-8", nullptr,
       "KOI8-R", "UTF-8//TRANSLIT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tolk_test::clear_locale_environment();
    setenv("UNIXROOT", kDrive, 1);
    _locale_charset = nullptr;
    if (c.output_charset) setenv("OUTPUT_CHARSET", c.output_charset, 1);
    if (c.lc_all) setenv("LC_ALL", c.lc_all, 1);
    std::unique_ptr<Binding> binding;
    if (std::string(c.codeset ? c.codeset : "") != "-") binding = std::make_unique<Binding>(c.codeset);
    tolk_test::Recorder recorder;
    auto node = load(content_type(c.header).c_str(), binding ? binding->get() : nullptr);
    ASSERT_TRUE(recorder.saw(tolk::observe::Event::kConversion));
    auto report = recorder.last(tolk::observe::Event::kConversion);
    EXPECT_EQ(report.a, c.source);
    domain_catalog *cat = node->catalog();
    if (c.target == nullptr) {
      EXPECT_EQ(report.b, "");
      EXPECT_EQ(cat->converter, tolk::no_converter());
    } else if (std::string(c.target) != "*") {  // "*": the system decides
      EXPECT_EQ(report.b, c.target);
      EXPECT_NE(cat->converter, tolk::no_converter());
    }
    EXPECT_EQ(cat->codeset_changes_seen, binding ? 1 : 0);
    EXPECT_EQ(cat->converted, nullptr);  // nothing converted at setup
  }
}

TEST_F(ConversionSetup, ReturnsTheHeaderAsStored) {
  setenv("OUTPUT_CHARSET", "ISO-8859-1", 1);
  const std::string header = content_type("charset=UTF-8") + "X-Name: J\xC3\xBCrgen\n";
  auto node = load(header.c_str(), nullptr);
  domain_catalog *cat = node->catalog();
  _nl_free_domain_conv(cat);
  const char *got = _nl_init_domain_conv(node->get(), cat, nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got), header);  // unconverted, though the catalog converts
  EXPECT_TRUE(in_image(cat, got));
  EXPECT_NE(cat->converter, tolk::no_converter());
  EXPECT_EQ(find(*node, "one", nullptr), std::string("\xE9t\xE9", 4));
  // The header found by an ordinary search afterwards is converted.
  EXPECT_NE(find(*node, "", nullptr), header + '\0');
}

TEST_F(ConversionSetup, NoHeaderOrNoCharsetMeansNoConversion) {
  Binding binding("ISO-8859-1");
  setenv("OUTPUT_CHARSET", "ISO-8859-1", 1);
  for (const char *header : {static_cast<const char *>(nullptr), "Project-Id-Version: t\n"}) {
    tolk_test::Recorder recorder;
    auto node = load(header, binding.get());
    EXPECT_FALSE(recorder.saw(tolk::observe::Event::kConversion));
    domain_catalog *cat = node->catalog();
    EXPECT_EQ(cat->converter, tolk::no_converter());
    const char *p;
    EXPECT_EQ(find(*node, "one", binding.get(), &p), std::string("\xC3\xA9t\xC3\xA9", 6));
    EXPECT_TRUE(in_image(cat, p));
    _nl_free_domain_conv(cat);
    const char *got = _nl_init_domain_conv(node->get(), cat, binding.get());
    if (header) {
      EXPECT_STREQ(got, header);
    } else {
      EXPECT_EQ(got, nullptr);
    }
  }
}

TEST_F(ConversionSetup, CodesetChangeConvertsAfreshAndOldTextsStay) {
  Binding binding("ISO-8859-1", 1);
  auto node = load(content_type("charset=UTF-8").c_str(), binding.get());
  const char *before;
  EXPECT_EQ(find(*node, "one", binding.get(), &before), std::string("\xE9t\xE9", 4));
  int64_t live = tolk::fault::live_blocks();

  // A search that finds nothing does not set the conversion up again.
  binding.set("UTF-8", 2);
  void *old_cd = node->catalog()->converter;
  EXPECT_EQ(find(*node, "absent", binding.get()), "(none)");
  EXPECT_EQ(node->catalog()->converter, old_cd);
  EXPECT_EQ(node->catalog()->codeset_changes_seen, 1);

  const char *after;
  EXPECT_EQ(find(*node, "one", binding.get(), &after), std::string("\xC3\xA9t\xC3\xA9", 6));
  EXPECT_NE(after, before);
  EXPECT_FALSE(in_image(node->catalog(), after));  // UTF-8 to UTF-8 still converts
  EXPECT_EQ(std::string(before, 4), std::string("\xE9t\xE9", 4));
  EXPECT_EQ(node->catalog()->codeset_changes_seen, 2);
  // The old table went, a new one came; the pool block is shared.
  EXPECT_EQ(tolk::fault::live_blocks(), live);
  EXPECT_EQ(find(*node, "one", binding.get(), &before), std::string("\xC3\xA9t\xC3\xA9", 6));
  EXPECT_EQ(before, after);

  // Searched without a binding now: set up again from the environment.
  setenv("OUTPUT_CHARSET", "ISO-8859-1", 1);
  EXPECT_EQ(find(*node, "two", nullptr), std::string("zw\xF6lf", 6));
  EXPECT_EQ(node->catalog()->codeset_changes_seen, 0);
}

TEST_F(ConversionSetup, FailedTableHoldsUntilTheNextSetup) {
  Binding binding("ISO-8859-1", 1);
  auto node = load(content_type("charset=UTF-8").c_str(), binding.get());
  tolk::fault::fail_at(1, false);  // the converted table
  const char *p;
  EXPECT_EQ(find(*node, "one", binding.get(), &p), std::string("\xC3\xA9t\xC3\xA9", 6));
  EXPECT_TRUE(tolk::fault::fired());
  tolk::fault::reset();
  EXPECT_EQ(node->catalog()->converted, tolk::converted_table_failed());
  EXPECT_EQ(find(*node, "two", binding.get()), std::string("zw\xC3\xB6lf", 7));
  binding.set("ISO-8859-1", 2);
  EXPECT_EQ(find(*node, "two", binding.get()), std::string("zw\xF6lf", 6));
}

TEST_F(ConversionSetup, InvalidTranslationComesBackStoredAndOthersConvert) {
  setenv("OUTPUT_CHARSET", "ISO-8859-1", 1);
  const std::string bad = "ok \xFF\xFE not UTF-8";
  auto node = load(content_type("charset=UTF-8").c_str(), nullptr, bad);
  for (int round = 0; round < 2; ++round) {
    const char *p;
    EXPECT_EQ(find(*node, "one", nullptr, &p), bad + '\0');
    EXPECT_TRUE(in_image(node->catalog(), p));
    EXPECT_EQ(node->catalog()->converted[1], nullptr);  // "" is 0, "one" is 1
    EXPECT_EQ(find(*node, "two", nullptr), std::string("zw\xF6lf", 6));
  }
}

// Each allocation of a setup with names too long for the inline buffers
// made to fail: the catalog then has no conversion, the header still comes
// back, and nothing is left behind.
TEST_F(ConversionSetup, AllocationFailureInSetupMeansNoConversion) {
  const std::string source = "UTF-8" + std::string(80, '/');
  const std::string codeset = "ISO-8859-1//TRANSLIT" + std::string(60, ',') + "//TRANSLIT";
  Binding binding(codeset.c_str(), 1);
  const std::string header = content_type("charset=" + source);
  auto node = load(header.c_str(), binding.get());
  domain_catalog *cat = node->catalog();
  ASSERT_NE(cat->converter, tolk::no_converter());
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    _nl_free_domain_conv(cat);
    int64_t live = tolk::fault::live_blocks();
    tolk::fault::fail_at(n, false);
    const char *got = _nl_init_domain_conv(node->get(), cat, binding.get());
    bool fired = tolk::fault::fired();
    tolk::fault::reset();
    EXPECT_EQ(tolk::fault::live_blocks(), live);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), header);
    if (!fired) {
      EXPECT_NE(cat->converter, tolk::no_converter());
      EXPECT_EQ(find(*node, "one", binding.get()), std::string("\xE9t\xE9", 4));
      break;
    }
    EXPECT_EQ(cat->converter, tolk::no_converter());
    EXPECT_EQ(find(*node, "one", binding.get()), std::string("\xC3\xA9t\xC3\xA9", 6));
  }
}

}  // namespace
