// The catalog writer: table size, order, layout and the hash choice, read
// back word by word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "catalog/writer.h"
#include "common/alloc.h"

namespace {

using tolk::writer::CatalogEntry;
using tolk::writer::catalog_shape;
using tolk::writer::get_word;

TEST(CatalogWriter, TableSizeIsTheSmallestPrimeOfFourThirds) {
  const struct {
    uint32_t entries, slots;
  } cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 5}, {6, 11}, {7, 11}, {9, 13}, {100, 137},
               {200000, 266671}};
  for (const auto &c : cases) {
    EXPECT_EQ(tolk::writer::hash_table_size(c.entries), c.slots) << c.entries;
    std::vector<CatalogEntry> entries;
    for (uint32_t i = 0; i < c.entries && i < 200; ++i)
      entries.push_back({std::string("m").append(std::to_string(i)), "t"});
    if (c.entries <= 200) {
      EXPECT_EQ(catalog_shape(tolk::writer::build_catalog(entries)).hash_size, c.slots);
    }
  }
}

// Sorted as strcmp sorts (bytes unsigned, a prefix first), the header
// first, each string with its NUL and its length without; the slots hold
// entry + 1 where the library's probe looks first.
TEST(CatalogWriter, LayoutReadsBackInEitherByteOrder) {
  const std::vector<CatalogEntry> entries = {
      {"zebra", "Z"}, {"caf\xe9", "C"}, {"ab", "AB"}, {"", "header"}, {"a", "A"}};
  const std::vector<std::string> sorted = {"", "a", "ab", "caf\xe9", "zebra"};
  for (bool swapped : {false, true}) {
    for (bool signed_hash : {false, true}) {
      SCOPED_TRACE(std::to_string(swapped) + std::to_string(signed_hash));
      tolk::writer::Options o;
      o.swapped = swapped;
      o.signed_hash = signed_hash;
      const std::string b = tolk::writer::build_catalog(entries, o);
      const auto s = catalog_shape(b);
      ASSERT_EQ(s.swapped, swapped);
      EXPECT_EQ(get_word(b, 0, swapped), tolk::kCatalogMagic);
      EXPECT_EQ(get_word(b, 4, swapped), 0u);
      ASSERT_EQ(s.count, 5u);
      EXPECT_EQ(s.identifiers, 28u);
      for (uint32_t i = 0; i < s.count; ++i) {
        const uint32_t length = get_word(b, s.identifier(i), swapped);
        const uint32_t at = get_word(b, s.identifier(i) + 4, swapped);
        EXPECT_EQ(b.substr(at, length), sorted[i]);
        EXPECT_EQ(b[at + length], '\0');
        const uint32_t h = signed_hash ? tolk::catalog_hash(sorted[i].c_str())
                                       : tolk::catalog_hash_unsigned(sorted[i].c_str());
        // Each lies on its own probe path; with this few entries and 7
        // slots at most a few steps along it.
        uint32_t j = tolk::hash_first_slot(h, s.hash_size);
        const uint32_t step = tolk::hash_probe_step(h, s.hash_size);
        uint32_t probes = 0;
        while (get_word(b, s.slot(j), swapped) != i + 1 && probes++ < s.hash_size)
          j = tolk::hash_next_slot(j, step, s.hash_size);
        EXPECT_LT(probes, s.hash_size);
      }
      EXPECT_EQ(b.size(), s.hash + 4 * s.hash_size +
                              (0 + 1 + 1 + 1 + 2 + 1 + 4 + 1 + 5 + 1) +
                              (6 + 1 + 1 + 1 + 2 + 1 + 1 + 1 + 1 + 1));
    }
  }
}

TEST(CatalogWriter, ExhaustedMemoryGivesNullAndKeepsNothing) {
  const char id[] = "a", text[] = "b";
  const tolk::writer::Message m[] = {{id, 1, text, 1}, {"", 0, text, 1}};
  size_t size = 7;
  for (uint64_t n = 1; n <= 3; ++n) {  // the index, the key heads, the image
    const int64_t live = tolk::fault::live_blocks();
    tolk::fault::fail_at(n, false);
    EXPECT_EQ(tolk::writer::build_image(m, 2, {}, &size), nullptr);
    tolk::fault::reset();
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(tolk::fault::live_blocks(), live);
  }
  char *image = tolk::writer::build_image(m, 2, {}, &size);
  ASSERT_NE(image, nullptr);
  tolk::mem::release(image);
}

}  // namespace
