// Conversion of found translations into the pool: cached entries, block
// carving and growth, alignment, the shift state of stateful targets, and
// every failure of the failure table.  The catalogs here are made by hand
// (a record with a descriptor of the test's choosing), so that only the
// conversion step is under test.
#include <iconv.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/conversion_pool.h"
#include "common/alloc.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

using tolk::conversion_pool_left;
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
  // One block and one table.
  EXPECT_EQ(tolk::fault::live_blocks(), live_before + 2);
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

TEST_F(ConvertTranslation, LongTranslationGrowsItsBlockInStepsOf4080) {
  struct Case {
    size_t bytes;       // converted length with the NUL
    size_t block_size;  // the block it ends up in
  } cases[] = {{4076, 4080}, {4077, 8160}, {8156, 8160}, {8157, 12240}, {30000, 32640}};
  uint32_t index = 0;
  HandCatalog c(8, "UTF-8//TRANSLIT", "UTF-8");
  for (const Case &k : cases) {
    const std::string text(k.bytes - 1, static_cast<char>('a' + index));
    int64_t live = tolk::fault::live_blocks();
    Found f = c.find(index, text);
    ASSERT_EQ(f.bytes(), stored(text)) << k.bytes;
    EXPECT_EQ(f.length, k.bytes);
    // One new block (grown in place or moved, never two), entry at its start.
    EXPECT_EQ(tolk::fault::live_blocks(), live + (index == 0 ? 2 : 1)) << k.bytes;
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

}  // namespace
