// The image check used by the loader and by `tolk inspect`: what it reports,
// where, and which problems make the loader reject a file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "support/catalog_builder.h"

namespace {

using tolk_test::build_catalog;
using tolk_test::catalog_shape;
using tolk_test::CatalogEntry;
using tolk_test::CatalogOptions;
using tolk_test::CatalogShape;
using tolk_test::get_word;
using tolk_test::set_word;

// Builds well-formed catalog images in memory, damages chosen words or bytes, and compares
// everything the image check reports with a list written by hand. A callback collects the problems
// into a vector, so their order counts as well as offset, text and severity. The table-driven test
// measures the layout first, then bends the bytes, then runs the check either shallow or deep.
// Acceptance is compared separately, because many problems are reported without rejecting the
// file.
struct Found {
  uint32_t offset;
  std::string what;
  bool fatal;
  bool operator==(const Found &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Found.
// Without it a failed comparison would not print readable problems.
void PrintTo(const Found &f, std::ostream *os) {
  *os << "{" << f.offset << ", \"" << f.what << "\", " << (f.fatal ? "fatal" : "not fatal")
      << "}";
}

struct Result {
  bool accepted;
  std::vector<Found> problems;
};

Result check(const std::string &bytes, bool deep) {
  Result r;
  r.accepted = tolk::catalog_check_image(
      bytes.data(), bytes.size(), deep,
      [](void *context, const tolk::CatalogProblem &p) {
        // The lambda captures nothing, so that it can convert to a plain function pointer; the
        // vector travels through the context argument instead.
        static_cast<std::vector<Found> *>(context)->push_back({p.offset, p.what, p.fatal});
      },
      &r.problems);
  return r;
}

// The cases address these by index, 0 for the header to 4 for plum, and the identifiers must stay
// sorted by unsigned byte. Only entry 2 has an identifier with a byte above 0x7F.
const std::vector<CatalogEntry> kEntries = {
    {"", "Project-Id-Version: x\n"}, {"apple", "Apfel"}, {"caf\xe9", "Caf\xe9"},
    {"pear", "Birne"},               {"plum", "Pflaume"}};

TEST(CatalogCheck, AWellFormedCatalogHasNoProblems) {
  for (bool swapped : {false, true}) {
    CatalogOptions o;
    o.swapped = swapped;
    o.signed_hash = true;  // an unsigned-byte table is reported, if tolerated
    const Result r = check(build_catalog(kEntries, o), true);
    EXPECT_TRUE(r.accepted);
    EXPECT_TRUE(r.problems.empty());
  }
  // Empty tables are well formed too; and a null sink is allowed.
  CatalogOptions none;
  none.hash = false;
  const std::string empty = build_catalog({}, none);
  // With no messages and no hash table only the seven 4-byte header words remain; the 27 bytes
  // tried below are one too few.
  EXPECT_EQ(empty.size(), 28u);
  EXPECT_TRUE(check(empty, true).problems.empty());
  EXPECT_TRUE(tolk::catalog_check_image(empty.data(), empty.size(), true, nullptr, nullptr));
  EXPECT_FALSE(tolk::catalog_check_image(empty.data(), 27, true, nullptr, nullptr));
}

TEST(CatalogCheck, ReportsEachProblemWithItsOffset) {
  struct Case {
    const char *name;
    CatalogOptions options;
    std::function<void(std::string &, const CatalogShape &)> bend;
    bool deep;
    // In this table it is false exactly for the cases that expect a fatal problem.
    bool accepted;
    // Expected problems; offsets given relative to the written layout.
    std::function<std::vector<Found>(const std::string &, const CatalogShape &)> expected;
  };
  auto none = [](std::string &, const CatalogShape &) {};
  CatalogOptions plain;
  plain.signed_hash = true;
  CatalogOptions unsigned_table;
  unsigned_table.signed_hash = false;
  const Case cases[] = {
      {"too short", plain, [](std::string &b, const CatalogShape &) { b.resize(20); }, true,
       false, [](auto &, auto &) { return std::vector<Found>{{0, "too short", true}}; }},
      {"bad magic", plain, [](std::string &b, const CatalogShape &) { set_word(b, 0, 1); }, true,
       false, [](auto &, auto &) { return std::vector<Found>{{0, "bad magic", true}}; }},
      {"revision, with the tables still checked deeply", plain,
       [](std::string &b, const CatalogShape &s) {
         set_word(b, 4, 2);
         // 99 is above the count of 5 messages. This one slot gives two problems: the bad value
         // itself, and the header entry that can no longer be found through it.
         set_word(b, s.slot(0), 99);  // the header's slot
       },
       true, false,
       [](auto &, const CatalogShape &s) {
         return std::vector<Found>{{4, "unsupported revision", true},
                                   {s.slot(0), "hash slot above the message count", false},
                                   {s.identifier(0), "message not reachable through the hash table",
                                    false}};
       }},
      {"both descriptor tables outside", plain,
       [](std::string &b, const CatalogShape &) {
         set_word(b, 12, 0xFFFFFFFFu);
         // Five descriptors of 8 bytes need 40 bytes, and this start leaves 39. The start
         // 0xFFFFFFFF above covers overflow: adding 40 in 32 bits would wrap to 39 and seem to lie
         // inside.
         set_word(b, 16, static_cast<uint32_t>(b.size()) - 39);
       },
       true, false,
       [](auto &, auto &) {
         return std::vector<Found>{{12, "identifier table outside the file", true},
                                   {16, "translation table outside the file", true}};
       }},
      {"hash table outside: loaded, not used", plain,
       [](std::string &b, const CatalogShape &s) { set_word(b, 20, s.hash_size * 1000); }, false,
       true,
       [](auto &, auto &) {
         return std::vector<Found>{
             {24, "hash table outside the file (not used: searches bisect)", false}};
       }},
      {"bad strings are found only by the deep check", plain,
       [](std::string &b, const CatalogShape &s) {
         set_word(b, s.translation(3) + 4, static_cast<uint32_t>(b.size()));
         b.back() = '!';  // the last translation's NUL
       },
       false, true, [](auto &, auto &) { return std::vector<Found>{}; }},
      {"bad strings, deep", plain,
       [](std::string &b, const CatalogShape &s) {
         // A descriptor holds the length first and the offset 4 bytes later. This one gets a huge
         // length, while translation 3 below keeps its length but starts at the end of the file.
         set_word(b, s.identifier(1), 0xFFFFFFFFu);
         set_word(b, s.translation(3) + 4, static_cast<uint32_t>(b.size()));
         b.back() = '!';
       },
       true, true,
       [](auto &, const CatalogShape &s) {
         return std::vector<Found>{
             {s.identifier(1), "identifier string outside the file", false},
             {s.translation(3), "translation string outside the file", false},
             {s.translation(4), "translation string without its NUL", false}};
       }},
      {"identifier without its NUL", plain,
       [](std::string &b, const CatalogShape &s) {
         // Offset plus length is the position of the terminating NUL.
         b[get_word(b, s.identifier(2) + 4) + get_word(b, s.identifier(2))] = '?';
       },
       true, true,
       [](auto &, const CatalogShape &s) {
         return std::vector<Found>{{s.identifier(2), "identifier string without its NUL", false}};
       }},
      {"out of order and duplicated", plain,
       [](std::string &b, const CatalogShape &s) {
         // Entry 4 takes the identifier of entry 1, entry 2 that of entry 3.
         set_word(b, s.identifier(4) + 4, get_word(b, s.identifier(1) + 4));
         set_word(b, s.identifier(4), get_word(b, s.identifier(1)));
         set_word(b, s.identifier(2) + 4, get_word(b, s.identifier(3) + 4));
         set_word(b, s.identifier(2), get_word(b, s.identifier(3)));
       },
       true, true,
       [](auto &, const CatalogShape &s) {
         // The identifiers now read "", apple, pear, pear, apple. Entry 3 equals its predecessor
         // and entry 4 sorts before it. Both names can still be found through the table, so no
         // unreachable message is expected.
         return std::vector<Found>{
             {s.identifier(3), "identifier duplicated", false},
             {s.identifier(4),
              "identifier out of order (searches without the hash table miss messages)", false}};
       }},
      {"no empty slot", plain,
       [](std::string &b, const CatalogShape &s) {
         // Zero marks an empty slot, where a probe for an absent name stops. The filler 2 is
         // within the message count, so only the lack of an empty slot is reported.
         for (uint32_t j = 0; j < s.hash_size; ++j)
           if (get_word(b, s.slot(j)) == 0) set_word(b, s.slot(j), 2);
       },
       true, true,
       [](auto &, const CatalogShape &s) {
         return std::vector<Found>{{s.hash, "hash table without an empty slot", false}};
       }},
      {"table built with unsigned bytes", unsigned_table, none, true, true,
       [](auto &, const CatalogShape &s) {
         // Signed and unsigned hashing differ only for bytes above 0x7F, so just the entry with
         // \xe9 is reported.
         return std::vector<Found>{
             {s.identifier(2),
              "message reachable only through the unsigned-byte hash (found by the retry)",
              false}};
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = build_catalog(kEntries, c.options);
    // Taken before the bend, since the damage may overwrite the very header words that give the
    // layout.
    const CatalogShape shape = catalog_shape(bytes);
    c.bend(bytes, shape);
    const Result r = check(bytes, c.deep);
    EXPECT_EQ(r.accepted, c.accepted);
    EXPECT_EQ(r.problems, c.expected(bytes, shape));
  }
}

}  // namespace
