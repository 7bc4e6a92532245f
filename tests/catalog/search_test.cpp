// Message search: the hash, the hash table and bisection in both byte
// orders, messages with bytes of 0x80 and above whichever hash built the
// table, and images with bad entries, which read as absent.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/image.h"
#include "helpers.h"

namespace {

using tolk_test::build_catalog;
using tolk_test::catalog_shape;
using tolk_test::table_hash;
using tolk_test::CatalogEntry;
using tolk_test::CatalogOptions;
using tolk_test::CatalogShape;
using tolk_test::find;
using tolk_test::get_word;
using tolk_test::header_entry;
using tolk_test::OwnedNode;
using tolk_test::plural_entry;
using tolk_test::set_word;

using CatalogSearch = tolk_test::CatalogTest;

TEST(CatalogHash, KnownValuesAndBytesTakenAsSigned) {
  EXPECT_EQ(tolk::catalog_hash("abc"), 26499u);
  EXPECT_EQ(tolk::catalog_hash(""), 0u);
  EXPECT_EQ(tolk::catalog_hash("caf\xe9"), 431945u);  // 0xE9 counts as -23
  EXPECT_EQ(tolk::catalog_hash_unsigned("caf\xe9"), 432201u);
  // Long enough for the top bits to be folded back many times.
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>(i * 37 + 1));
  EXPECT_EQ(tolk::catalog_hash(text.c_str()), table_hash(text, true));
  EXPECT_EQ(tolk::catalog_hash_unsigned(text.c_str()), table_hash(text, false));
}

// The hash as the format defines it, one byte at a time, the top four bits
// folded back and cleared at every step.
uint32_t defined_hash(const std::string &text, bool signed_bytes) {
  uint32_t h = 0;
  for (const char c : text) {
    const uint32_t value = signed_bytes ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)))
                                        : static_cast<unsigned char>(c);
    h = (h << 4) + value;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h = (h ^ (g >> 24)) ^ g;
  }
  return h;
}

TEST(CatalogHash, EveryLengthAgreesWithTheDefinition) {
  // Every length up to 80, so that each tail of the four-byte loop and many
  // folds are met, with bytes of either sign.
  for (const int seed : {1, 37, 200}) {
    std::string text;
    for (int n = 0; n <= 80; ++n) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", length " + std::to_string(n));
      EXPECT_EQ(tolk::catalog_hash(text.c_str()), defined_hash(text, true));
      EXPECT_EQ(tolk::catalog_hash_unsigned(text.c_str()), defined_hash(text, false));
      text.push_back(static_cast<char>((n * seed + 0x5b) % 255 + 1));
    }
  }
}

// Identifiers with bytes of 0x80 and above are among them: with the table
// built either way, each must be found.
std::vector<CatalogEntry> sample_entries() {
  std::vector<CatalogEntry> e = {
      header_entry("", "nplurals=2; plural=n != 1;"),
      {"Hello", "Hallo"},
      {"abc", "ABC"},
      plural_entry("File", "Files", {"Datei", "Dateien"}),
      {"caf\xe9", "Caf\xe9 (latin-1)"},
      {"\xc3\xbc" "ber", "over"},
      {"na\xc3\xafve \xe2\x80\x94 dash", "naiv"},
      {"\xff", "all bits"},
  };
  for (int i = 0; i < 40; ++i)
    e.push_back({"message " + std::to_string(i) + "\xc2\xa7", "Nachricht " + std::to_string(i)});
  return e;
}

TEST_F(CatalogSearch, EveryMessageFoundByEveryWayOfSearching) {
  struct Way {
    const char *name;
    CatalogOptions options;
  };
  std::vector<Way> ways;
  for (bool swapped : {false, true}) {
    CatalogOptions o;
    o.swapped = swapped;
    o.signed_hash = true;
    ways.push_back({swapped ? "signed-byte hash, other byte order" : "signed-byte hash", o});
    o.signed_hash = false;
    ways.push_back({swapped ? "unsigned-byte hash, other byte order" : "unsigned-byte hash", o});
    o.signed_hash = true;
    o.hash_size = 53;  // a prime just above the 48 entries: long probe chains
    ways.push_back({swapped ? "nearly full table, other byte order" : "nearly full table", o});
    o.hash_size = 2;  // not used: bisection
    ways.push_back({swapped ? "2 slots, other byte order" : "2 slots", o});
    o.hash = false;
    ways.push_back({swapped ? "no hash table, other byte order" : "no hash table", o});
  }
  const std::vector<CatalogEntry> entries = sample_entries();
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    auto node = load(build_catalog(entries, way.options));
    const domain_catalog *catalog = node->catalog();
    ASSERT_NE(catalog, nullptr);
    for (const CatalogEntry &e : entries) {
      const std::string key = e.id.substr(0, e.id.find('\0'));  // the singular
      SCOPED_TRACE(key);
      size_t length = 0;
      const char *t = _nl_find_msg(node->get(), nullptr, key.c_str(), &length);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(length, e.translation.size() + 1);
      EXPECT_EQ(std::string(t, length - 1), e.translation);
      EXPECT_EQ(t[length - 1], '\0');
      // No copy: the text lies inside the image.
      EXPECT_GE(t, catalog->image);
      EXPECT_LE(t + length, catalog->image + catalog->image_size);
    }
    for (const char *absent : {"Hallo", "Hell", "Hello!", "Files", "caf\xe8", "caf", "\xfe",
                               "message 1", "message 41\xc2\xa7"}) {
      SCOPED_TRACE(absent);
      size_t length = 4242;
      EXPECT_EQ(_nl_find_msg(node->get(), nullptr, absent, &length), nullptr);
      EXPECT_EQ(length, 4242u);
    }
  }
}

// The documented hash takes bytes as signed values; tables in use are built
// with them unsigned.  For a message with such a byte the first probe then
// starts elsewhere, and the search must try again.
TEST_F(CatalogSearch, HighByteMessagesFoundWhicheverHashBuiltTheTable) {
  const std::vector<CatalogEntry> entries = sample_entries();
  CatalogOptions unsigned_table;
  unsigned_table.signed_hash = false;
  const std::string bytes = build_catalog(entries, unsigned_table);
  const uint32_t slots = catalog_shape(bytes).hash_size;
  int differing = 0;
  for (const CatalogEntry &e : entries)
    if (table_hash(e.id, true) % slots != table_hash(e.id, false) % slots)
      ++differing;
  ASSERT_GE(differing, 20);  // the case really arises in this table

  for (bool use_unsigned : {false, true}) {
    SCOPED_TRACE(use_unsigned ? "unsigned-byte table" : "signed-byte table");
    CatalogOptions o;
    o.signed_hash = !use_unsigned;
    auto node = load(build_catalog(entries, o));
    for (const CatalogEntry &e : entries) {
      const std::string key = e.id.substr(0, e.id.find('\0'));
      EXPECT_EQ(find(*node, key.c_str()), e.translation) << key;
    }
    EXPECT_EQ(find(*node, "caf\xe9\xe9"), "(none)");
  }
}

// Position of identifier ID among the (sorted) entries of BYTES.
uint32_t index_of(const std::string &bytes, const std::string &id) {
  const CatalogShape s = catalog_shape(bytes);
  for (uint32_t i = 0; i < s.count; ++i) {
    const uint32_t at = get_word(bytes, s.identifier(i) + 4, s.swapped);
    if (bytes.compare(at, id.size() + 1, id.c_str(), id.size() + 1) == 0) return i;
  }
  ADD_FAILURE() << "no identifier " << id;
  return 0;
}

// The one slot that designates message INDEX.
uint32_t slot_of(const std::string &bytes, uint32_t index) {
  const CatalogShape s = catalog_shape(bytes);
  for (uint32_t j = 0; j < s.hash_size; ++j)
    if (get_word(bytes, s.slot(j), s.swapped) == index + 1) return j;
  ADD_FAILURE() << "message " << index << " in no slot";
  return 0;
}

TEST_F(CatalogSearch, BadEntriesReadAsAbsentWithoutReadingOutsideTheImage) {
  const std::vector<CatalogEntry> entries = {
      {"Alpha", "A"}, {"Bravo", "B"}, {"Charlie", "C"}, {"Delta", "D"}, {"Echo", "E"},
      {"Foxtrot", "F"}, {"Golf", "G"}};
  struct Case {
    const char *name;
    bool hash;
    // Bends BYTES; the message named by `broken` must then read as absent.
    std::function<void(std::string &bytes, const CatalogShape &s)> bend;
    const char *broken;
    std::vector<const char *> still_found;
  };
  auto id_of = [](const std::string &b, const char *id) { return index_of(b, id); };
  const Case cases[] = {
      {"identifier offset past the end", true,
       [&](std::string &b, const CatalogShape &s) {
         set_word(b, s.identifier(id_of(b, "Delta")) + 4, static_cast<uint32_t>(b.size()) + 9);
       },
       "Delta", {"Alpha", "Charlie", "Golf"}},
      {"identifier length past the end", true,
       [&](std::string &b, const CatalogShape &s) {
         set_word(b, s.identifier(id_of(b, "Delta")), 0xFFFFFFF0u);
       },
       "Delta", {"Alpha", "Echo"}},
      {"identifier offset and length wrapping around", false,
       [&](std::string &b, const CatalogShape &s) {
         set_word(b, s.identifier(id_of(b, "Golf")), 0x10u);
         set_word(b, s.identifier(id_of(b, "Golf")) + 4, 0xFFFFFFF8u);
       },
       "Golf", {"Delta"}},
      {"identifier without its NUL", true,
       [&](std::string &b, const CatalogShape &s) {
         const uint32_t i = id_of(b, "Echo");
         b[get_word(b, s.identifier(i) + 4) + get_word(b, s.identifier(i))] = 'x';
       },
       "Echo", {"Foxtrot", "Alpha"}},
      {"last translation without its NUL, at the end of the image", true,
       [&](std::string &b, const CatalogShape &) { b.back() = 'x'; },
       "Golf", {"Alpha", "Foxtrot"}},
      {"translation past the end", false,
       [&](std::string &b, const CatalogShape &s) {
         set_word(b, s.translation(id_of(b, "Bravo")), static_cast<uint32_t>(b.size()));
       },
       "Bravo", {"Alpha", "Delta", "Golf"}},
      {"slot above the message count", true,
       [&](std::string &b, const CatalogShape &s) {
         set_word(b, s.slot(slot_of(b, id_of(b, "Charlie"))), s.count + 1);
       },
       "Charlie", {"Alpha", "Bravo", "Golf"}},
      {"every slot above the count: no empty slot either", true,
       [&](std::string &b, const CatalogShape &s) {
         for (uint32_t j = 0; j < s.hash_size; ++j) set_word(b, s.slot(j), 0xFFFFFFFFu);
       },
       "Alpha", {}},
      {"no empty slot", true,
       [&](std::string &b, const CatalogShape &s) {
         for (uint32_t j = 0; j < s.hash_size; ++j)
           if (get_word(b, s.slot(j)) == 0) set_word(b, s.slot(j), id_of(b, "Bravo") + 1);
         // The absent message walks the whole table and must stop.
         set_word(b, s.slot(slot_of(b, id_of(b, "Echo"))), id_of(b, "Bravo") + 1);
       },
       "Echo", {"Alpha", "Bravo", "Golf"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CatalogOptions o;
    o.hash = c.hash;
    std::string bytes = build_catalog(entries, o);
    c.bend(bytes, catalog_shape(bytes));
    auto node = load(bytes);
    ASSERT_NE(node->catalog(), nullptr);
    EXPECT_EQ(find(*node, c.broken), "(none)");
    EXPECT_EQ(find(*node, "Zulu"), "(none)");
    for (const char *id : c.still_found) EXPECT_EQ(find(*node, id), std::string(id, 1)) << id;
  }
}

// Out-of-order identifiers break bisection: messages may be missed, but the
// search ends and stays inside the image.
TEST_F(CatalogSearch, IdentifiersOutOfOrderEndTheBisection) {
  std::vector<CatalogEntry> entries;
  for (char c = 'z'; c >= 'a'; --c) entries.push_back({std::string(3, c), std::string(1, c)});
  CatalogOptions o;
  o.sort = false;
  o.hash = false;
  auto node = load(build_catalog(entries, o));
  int found = 0;
  for (const CatalogEntry &e : entries) found += find(*node, e.id.c_str()) == e.translation;
  EXPECT_LT(found, 26);
  EXPECT_EQ(find(*node, "mmm"), "m");  // the middle one is met first
  // With a hash table the order does not matter.
  o.hash = true;
  auto hashed = load(build_catalog(entries, o));
  for (const CatalogEntry &e : entries) EXPECT_EQ(find(*hashed, e.id.c_str()), e.translation);
}

TEST_F(CatalogSearch, TheSearchLoadsAnUnsettledNodeOnFirstUse) {
  OwnedNode node(put(build_catalog({{"Hello", "Hallo"}})));
  EXPECT_EQ(node.get()->settled, 0);
  EXPECT_EQ(find(node, "Hello"), "Hallo");
  EXPECT_EQ(node.get()->settled, 1);
  OwnedNode missing("missing.mo");
  EXPECT_EQ(find(missing, "Hello"), "(none)");
  EXPECT_EQ(missing.get()->settled, 1);
  EXPECT_EQ(candidate_reports, (std::vector<std::string>{"found", "absent"}));
}

}  // namespace
