// The catalog writer: table size, order, layout and the hash choice, read
// back word by word.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "support/catalog_builder.h"
#include "common/alloc.h"

namespace {

using tolk_test::CatalogEntry;
using tolk_test::catalog_shape;
using tolk_test::get_word;

// The catalog build_image makes of MESSAGES; empty when it fails.
std::string image_of(const std::vector<tolk::writer::Message> &messages,
                     const tolk::writer::Options &options) {
  size_t size = 0;
  char *image = tolk::writer::build_image(messages.data(), messages.size(), options, &size);
  if (image == nullptr) return std::string();
  std::string bytes(image, size);
  tolk::mem::release(image);
  return bytes;
}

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
      EXPECT_EQ(catalog_shape(tolk_test::build_catalog(entries)).hash_size, c.slots);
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
      const std::string b = tolk_test::build_catalog(entries, o);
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
  tolk::fault::reset();
  char *image = tolk::writer::build_image(m, 2, {}, &size);
  ASSERT_NE(image, nullptr);
  tolk::mem::release(image);
  const uint64_t needed = tolk::fault::attempts();
  ASSERT_GE(needed, 3u);
  for (uint64_t n = 1; n <= needed; ++n) {
    SCOPED_TRACE(n);
    const int64_t live = tolk::fault::live_blocks();
    tolk::fault::fail_at(n, false);
    EXPECT_EQ(tolk::writer::build_image(m, 2, {}, &size), nullptr);
    EXPECT_TRUE(tolk::fault::fired());
    tolk::fault::reset();
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(tolk::fault::live_blocks(), live);
  }
}

// The streamed catalog is the built one, piece by piece, whatever the
// sizes of the strings against the writer's buffer; a sink that fails
// stops the writing at once, and nothing is kept.
TEST(CatalogWriter, StreamedImageIsTheBuiltOneAndStopsWhenTheSinkFails) {
  std::vector<std::string> ids, texts;
  for (int i = 0; i < 3000; ++i) {
    ids.push_back("message " + std::to_string(i * 7919 % 3000));
    texts.push_back(std::string(static_cast<size_t>(i % 200), 'x') + std::to_string(i));
  }
  ids.push_back("long");
  texts.push_back(std::string(700 * 1024, 'y'));  // longer than any buffer
  std::vector<tolk::writer::Message> messages;
  for (size_t i = 0; i < ids.size(); ++i)
    messages.push_back({ids[i].data(), ids[i].size(), texts[i].data(), texts[i].size()});

  struct Collect {
    std::string bytes;
    int calls = 0;
    int fail_at = -1;  // the call that fails, or -1
  };
  const tolk::writer::Sink sink = [](void *context, const char *bytes, size_t n) {
    Collect *c = static_cast<Collect *>(context);
    if (c->calls++ == c->fail_at) return false;
    c->bytes.append(bytes, n);
    return true;
  };
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    tolk::writer::Options options;
    options.swapped = swapped;
    const std::string built = image_of(messages, options);
    ASSERT_FALSE(built.empty());

    Collect whole;
    ASSERT_TRUE(tolk::writer::write_image(messages.data(), messages.size(), options, sink, &whole));
    EXPECT_EQ(whole.bytes, built);
    ASSERT_GT(whole.calls, 3);
    // Checked on its own terms too, as build_image writes through the same
    // path: every byte there, and the loader's deep check (strings inside
    // and ended, identifiers in order, every entry reached by the hash).
    size_t expected = 28 + 16 * messages.size() +
                      4 * tolk::writer::hash_table_size(static_cast<uint32_t>(messages.size()));
    for (const auto &m : messages) expected += m.id_length + 1 + m.translation_length + 1;
    EXPECT_EQ(whole.bytes.size(), expected);
    EXPECT_TRUE(tolk::catalog_check_image(whole.bytes.data(), whole.bytes.size(), true, nullptr,
                                          nullptr));

    for (int k : {0, 1, whole.calls - 1}) {
      SCOPED_TRACE(k);
      Collect failing;
      failing.fail_at = k;
      const int64_t live = tolk::fault::live_blocks();
      EXPECT_FALSE(
          tolk::writer::write_image(messages.data(), messages.size(), options, sink, &failing));
      EXPECT_EQ(failing.calls, k + 1);
      EXPECT_EQ(tolk::fault::live_blocks(), live);
    }
  }
}

// Keys that share long beginnings (past 16, 32 and 1 KiB bytes), end
// anywhere, repeat, hold bytes of 0x80 and above and a NUL with more after
// it: the order is strcmp's on the part up to the NUL, repeats in the
// given order, each repeat marked as maybe equal to the one before; and
// every entry sits on the probe path of its key's hash, in either sign.
TEST(CatalogWriter, OrderAndTableHoldForKeysSharingLongBeginnings) {
  std::mt19937 random(7);
  const std::string stems[] = {"", std::string(15, 'a'), std::string(16, 'a'),
                               std::string(31, 'a') + "\xe9", std::string(1100, 'b'),
                               std::string(2000, 'b')};
  std::vector<std::string> ids;
  for (int i = 0; i < 600; ++i) {
    std::string id = stems[random() % 6];
    for (uint32_t k = random() % 20; k > 0; --k) id.push_back("ab\x7f\x80\xff"[random() % 5]);
    if (random() % 4 == 0) id += std::string(1, '\0') + "plural " + std::to_string(i);
    ids.push_back(id);
    if (random() % 5 == 0) ids.push_back(ids[random() % ids.size()]);  // a repeat
  }
  std::vector<tolk::writer::Message> messages;
  for (const std::string &id : ids) messages.push_back({id.data(), id.size(), "t", 1});
  const auto key = [&](uint32_t i) { return std::string_view(ids[i].c_str()); };
  std::vector<uint32_t> expected(ids.size());
  for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
  std::stable_sort(expected.begin(), expected.end(),
                   [&](uint32_t a, uint32_t b) { return key(a) < key(b); });

  std::vector<uint32_t> order(ids.size());
  std::vector<uint8_t> maybe_equal(ids.size());
  ASSERT_TRUE(tolk::writer::sort_by_key(messages.data(), messages.size(), order.data(),
                                        maybe_equal.data()));
  EXPECT_EQ(order, expected);
  for (size_t i = 1; i < order.size(); ++i) {
    if (key(order[i]) == key(order[i - 1])) {
      EXPECT_TRUE(maybe_equal[i]) << i;
    }
  }

  for (bool signed_hash : {false, true}) {
    SCOPED_TRACE(signed_hash);
    tolk::writer::Options o;
    o.signed_hash = signed_hash;
    const std::string b = image_of(messages, o);
    const auto s = catalog_shape(b);
    ASSERT_EQ(s.count, ids.size());
    for (uint32_t i = 0; i < s.count; ++i) {
      const std::string &id = ids[expected[i]];
      const uint32_t h = tolk::catalog_hash_bounded(id.data(), id.size(), !signed_hash);
      ASSERT_EQ(h, signed_hash ? tolk::catalog_hash(id.c_str())
                               : tolk::catalog_hash_unsigned(id.c_str()));
      uint32_t j = tolk::hash_first_slot(h, s.hash_size);
      const uint32_t step = tolk::hash_probe_step(h, s.hash_size);
      uint32_t probes = 0;
      while (get_word(b, s.slot(j)) != i + 1 && probes++ < s.hash_size)
        j = tolk::hash_next_slot(j, step, s.hash_size);
      EXPECT_LT(probes, s.hash_size) << i;
    }
  }
}

}  // namespace
