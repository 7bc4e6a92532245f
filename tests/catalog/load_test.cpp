// Loading catalog files: which files load, which are rejected and why, how
// reads are continued, the plural rule taken from the header, and what an
// allocation failure at each step leaves behind.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "catalog/catalog.h"
#include "common/alloc.h"
#include "helpers.h"
#include "plural/plural.h"
#include "support/read_faults.h"

namespace {

using tolk_test::build_catalog;
using tolk_test::catalog_shape;
using tolk_test::CatalogEntry;
using tolk_test::CatalogOptions;
using tolk_test::find;
using tolk_test::header_entry;
using tolk_test::OwnedNode;
using tolk_test::set_word;

// Each test builds a catalog image as a string, stores it in a sandbox file, loads it on a node,
// and then checks three things: the node's state, the reports gathered by the base fixture, and
// the count of live blocks. Tests that need a special read or a failing allocation arm shared
// fault settings just before the load, so the order of arming, loading and disarming matters.
class CatalogLoad : public tolk_test::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    // The read faults are global and some tests leave a chunk size behind, so without this reset a
    // later test would inherit it.
    tolk_test::read_faults = {};
  }

  // The sample has two messages and no entry with an empty identifier. That is why its users
  // expect the default plural pair and find nothing for "".
  static std::string sample(const CatalogOptions &options = {}) {
    return build_catalog({{"Hello", "Hallo"}, {"Bye", "Tschuess"}}, options);
  }

  // The rule is compared by address, so a parsed rule that merely means the same does not count.
  // Both halves must match, which makes a default rule beside a count from the header fail.
  static bool has_default_plural_pair(const domain_catalog *c) {
    return c->plural_rule == tolk::plural_default_rule() &&
           c->plural_count == tolk::kDefaultPluralCount;
  }
};

// A 28-byte header: magic, revision, N, identifiers, translations, S, hash.
std::string header_only(uint32_t n, uint32_t ids, uint32_t trans, uint32_t s, uint32_t hash,
                        uint32_t revision = 0) {
  std::string bytes(28, '\0');
  // Word i lands at byte 4 * i, which gives the offsets the tests patch by hand: 8 for N, 12 for
  // identifiers, 16 for translations, 20 for S and 24 for the hash table.
  const uint32_t words[] = {0x950412de, revision, n, ids, trans, s, hash};
  for (int i = 0; i < 7; ++i) set_word(bytes, 4 * i, words[i]);
  return bytes;
}

TEST_F(CatalogLoad, RejectedImagesLeaveASettledNodeWithoutCatalogAndNoMemory) {
  struct Case {
    const char *name;
    std::function<std::string()> bytes;
    const char *report;
  };
  // Each image breaks one check, and the exact report shows which one stopped it. In the swapped
  // case the report must still read "revision 1": a revision taken without swapping would print as
  // 16777216.
  const Case cases[] = {
      {"empty file", [] { return std::string(); }, "not a valid catalog: too short"},
      {"27 bytes", [] { return header_only(0, 28, 28, 0, 28).substr(0, 27); },
       "not a valid catalog: too short"},
      {"wrong magic",
       [] {
         std::string b = sample();
         set_word(b, 0, 0x950412df);
         return b;
       },
       "not a valid catalog: bad magic"},
      {"revision 1", [] { CatalogOptions o; o.revision = 1; return sample(o); },
       "not a valid catalog: revision 1"},
      {"revision 1 in the other byte order",
       [] { CatalogOptions o; o.revision = 1; o.swapped = true; return sample(o); },
       "not a valid catalog: revision 1"},
      {"identifier table past the end",
       [] {
         std::string b = sample();
         // Two entries of 8 bytes need 16, so a table that starts 8 bytes before the end begins
         // inside the file and runs 8 bytes past it. Checking only the start would let it through.
         set_word(b, 12, static_cast<uint32_t>(b.size()) - 8);
         return b;
       },
       "not a valid catalog: identifier table outside the file"},
      {"translation table wrapping around 32 bits",
       [] {
         std::string b = sample();
         // 0xFFFFFFF8 plus the table's 16 bytes is 8 when cut to 32 bits, which would look like an
         // end inside the file. The bounds check must not wrap.
         set_word(b, 16, 0xFFFFFFF8u);
         return b;
       },
       "not a valid catalog: translation table outside the file"},
      {"count too large for the file",
       [] {
         std::string b = sample();
         // 0x20000000 entries of 8 bytes make exactly 2^32, or 0 in 32 bits, so a wrapped product
         // would pass as an empty table. The identifier table is the one reported, though the
         // translation table is too large as well.
         set_word(b, 8, 0x20000000u);
         return b;
       },
       "not a valid catalog: identifier table outside the file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    candidate_reports.clear();
    const int64_t before = tolk::fault::live_blocks();
    auto node = load(c.bytes());
    EXPECT_EQ(node->get()->settled, 1);
    EXPECT_EQ(node->catalog(), nullptr);
    // Taken while the node still exists, so the image must have been released by the failed load
    // itself and not by the node's destructor.
    EXPECT_EQ(tolk::fault::live_blocks(), before);
    EXPECT_EQ(candidate_reports, std::vector<std::string>{c.report});
    EXPECT_EQ(find(*node, "Hello"), "(none)");
  }
}

TEST_F(CatalogLoad, AcceptsEdgeImagesThatAreStillSafeToSearch) {
  struct Case {
    const char *name;
    std::function<std::string()> bytes;
    bool hello_found;
  };
  // With N=0 the table offsets do not matter, even when they point far outside the file. A bad
  // hash table costs only the faster lookup: "Hello" must still be found through the sorted
  // tables.
  const Case cases[] = {
      {"exactly the header, N=0, S=0", [] { return header_only(0, 28, 28, 0, 28); }, false},
      {"empty tables pointing anywhere",
       [] { return header_only(0, 0xFFFFFFF0u, 0x7FFFFFFFu, 0, 0xFFFFFFFFu); }, false},
      {"hash table past the end: not used, searches bisect",
       [] {
         std::string b = sample();
         // Leaves room for a single 4-byte slot before the end of the file.
         set_word(b, 24, static_cast<uint32_t>(b.size()) - 4);
         return b;
       },
       true},
      {"slot count too large: not used",
       [] {
         std::string b = sample();
         set_word(b, 20, 0xFFFFFFFFu);
         return b;
       },
       true},
      {"other byte order", [] { CatalogOptions o; o.swapped = true; return sample(o); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    candidate_reports.clear();
    auto node = load(c.bytes());
    ASSERT_NE(node->catalog(), nullptr);
    EXPECT_EQ(candidate_reports, std::vector<std::string>{"found"});
    EXPECT_TRUE(has_default_plural_pair(node->catalog()));
    EXPECT_EQ(find(*node, "Hello"), c.hello_found ? "Hallo" : "(none)");
    EXPECT_EQ(find(*node, ""), "(none)");
    EXPECT_EQ(find(*node, "Nothing"), "(none)");
  }
}

TEST_F(CatalogLoad, FilesThatCannotBeReadAsCatalogs) {
  OwnedNode unnamed(nullptr);
  // Without a file name there is no candidate to try, so the node is settled and the observer
  // hears nothing.
  _nl_load_domain(unnamed.get(), nullptr);
  EXPECT_EQ(unnamed.get()->settled, 1);
  EXPECT_EQ(unnamed.catalog(), nullptr);
  EXPECT_TRUE(candidate_reports.empty());

  OwnedNode absent("no/such/file.mo");
  _nl_load_domain(absent.get(), nullptr);
  EXPECT_EQ(absent.catalog(), nullptr);

  ASSERT_EQ(mkdir("dir.mo", 0755), 0);
  OwnedNode directory("dir.mo");
  _nl_load_domain(directory.get(), nullptr);
  EXPECT_EQ(directory.catalog(), nullptr);

  // A FIFO nobody writes to: opening it must not wait for a writer.
  ASSERT_EQ(mkfifo("fifo.mo", 0644), 0);
  OwnedNode fifo("fifo.mo");
  _nl_load_domain(fifo.get(), nullptr);
  EXPECT_EQ(fifo.get()->settled, 1);
  EXPECT_EQ(fifo.catalog(), nullptr);

  // Four nodes give three reports, since the unnamed one adds none.
  EXPECT_EQ(candidate_reports,
            (std::vector<std::string>{"absent", "not a valid catalog: not a regular file",
                                      "not a valid catalog: not a regular file"}));
}

TEST_F(CatalogLoad, ANodeIsLoadedOnceWhateverTheOutcome) {
  CatalogOptions bad;
  bad.revision = 1;
  const std::string path = put(sample(bad));
  OwnedNode node(path);
  EXPECT_EQ(find(node, "Hello"), "(none)");  // the search loads it
  EXPECT_EQ(node.get()->settled, 1);
  // Now valid, but the node is settled: never opened again.
  ASSERT_TRUE(tolk_test::write_catalog_bytes(path, sample()));
  // The running total of what reads have delivered. If it stays the same across the second search,
  // the rewritten file was not read.
  const long given = tolk_test::read_faults.given;
  EXPECT_EQ(find(node, "Hello"), "(none)");
  EXPECT_EQ(tolk_test::read_faults.given, given);
  EXPECT_EQ(candidate_reports, std::vector<std::string>{"not a valid catalog: revision 1"});
}

TEST_F(CatalogLoad, ReadsAreContinuedAfterInterruptionsAndShortCounts) {
  // Far larger than one chunk: at 777 bytes a read, this string alone takes at least 129 reads, so
  // a loader that stopped at a short count would lose most of it.
  std::string big(100000, 'x');
  const std::string path = put(build_catalog({{"Hello", "Hallo"}, {"Big", big}}));
  tolk_test::read_faults.eintr_left = 5;
  tolk_test::read_faults.chunk = 777;
  OwnedNode node(path);
  _nl_load_domain(node.get(), nullptr);
  ASSERT_NE(node.catalog(), nullptr);
  // Shows that all five interruptions really happened during the load; otherwise the test could
  // pass without exercising the retry.
  EXPECT_EQ(tolk_test::read_faults.eintr_left, 0);
  EXPECT_EQ(find(node, "Hello"), "Hallo");
  EXPECT_EQ(find(node, "Big"), big);
}

TEST_F(CatalogLoad, FailedReadsRejectTheFileAndReleaseTheImage) {
  struct Case {
    const char *name;
    int error;
    long end_after;
    const char *report;
  };
  // An error of 0 means no error and an end_after of -1 means no early end. The 40-byte case stops
  // after the 28-byte header but within the tables, so the start of the image looks valid.
  const Case cases[] = {
      {"end of file before the size fstat gave", 0, 40,
       "not a valid catalog: file ends before its size"},
      {"end of file at once", 0, 0, "not a valid catalog: file ends before its size"},
      {"I/O error", EIO, -1, "not a valid catalog: read error"},
  };
  const std::string path = put(sample());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    candidate_reports.clear();
    // The total carries on from the case before, while the early end is meant to count from this
    // load's first byte.
    tolk_test::read_faults.given = 0;
    tolk_test::read_faults.error = c.error;
    tolk_test::read_faults.end_after = c.end_after;
    tolk_test::read_faults.chunk = 16;
    const int64_t before = tolk::fault::live_blocks();
    OwnedNode node(path);
    _nl_load_domain(node.get(), nullptr);
    // Disarmed right after the load, so that the faults touch nothing but the reads under test.
    tolk_test::read_faults.error = 0;
    tolk_test::read_faults.end_after = -1;
    EXPECT_EQ(node.catalog(), nullptr);
    EXPECT_EQ(tolk::fault::live_blocks(), before);
    EXPECT_EQ(candidate_reports, std::vector<std::string>{c.report});
  }
}

// The plural rule and count come from the header as a pair, or the default
// pair (n != 1 with 2 forms) replaces both.  The rules that parse need the
// plural parser.
TEST_F(CatalogLoad, PluralRuleAndCountFromTheHeader) {
  // The forms are the results for counts 0, 1, 2 and 5. For example, n%4 gives 0, 1, 2 and 1, and
  // the three-form rule gives 2, 0, 1 and 2.
  struct Case {
    const char *name;
    bool with_header;
    std::string plural_forms;
    uint32_t count;   // 0: the default pair
    uint32_t forms[4];  // for counts 0, 1, 2, 5 when parsed
  };
  std::string million_terms = "n";
  // Adds 999,999 terms to the first, for a rule of 1,999,999 characters.
  for (int i = 1; i < 1000000; ++i) million_terms += "+n";
  const Case cases[] = {
      {"three forms", true, "nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;", 3, {2, 0, 1, 2}},
      {"keys in the other order", true, "plural=n>1; nplurals=2;", 2, {0, 0, 1, 1}},
      {"white space before the count", true, "nplurals= \t4; plural=n%4;", 4, {0, 1, 2, 1}},
      {"count that is no number", true, "nplurals=x; plural=n>1;", 0, {}},
      {"rule that does not parse", true, "nplurals=3; plural=n + + 1;", 0, {}},
      // Longer than the parser takes (its tree would grow with it).
      {"rule of a million terms", true, "nplurals=3; plural=" + million_terms + ";", 0, {}},
      {"no nplurals", true, "plural=n>1;", 0, {}},
      {"no plural rule", true, "nplurals=3;", 0, {}},
      {"rule ended by a carriage return", true, "nplurals=2; plural=n>1\r", 0, {}},
      {"header without plural forms", true, "", 0, {}},
      {"no header at all", false, "", 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CatalogEntry> entries = {{"Hello", "Hallo"}};
    if (c.with_header) entries.push_back(header_entry("", c.plural_forms));
    auto node = load(build_catalog(entries));
    const domain_catalog *catalog = node->catalog();
    ASSERT_NE(catalog, nullptr);
    if (c.count == 0) {
      EXPECT_TRUE(has_default_plural_pair(catalog));
      continue;
    }
    EXPECT_EQ(catalog->plural_count, c.count);
    ASSERT_NE(catalog->plural_rule, nullptr);
    // The count alone cannot tell a parsed pair from the default when the header also says 2, as
    // in the case with the keys reversed; the rule's address can.
    ASSERT_NE(catalog->plural_rule, tolk::plural_default_rule());
    const uint32_t counts[] = {0, 1, 2, 5};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(tolk::plural_evaluate(catalog->plural_rule, counts[i]), c.forms[i])
          << "count " << counts[i];
  }
}

// Every allocation of the load made to fail in turn (once, then for good
// from there on), the conversion setup and the plural parser included: the
// node is settled and holds no catalog or a complete one, and nothing is
// left allocated beyond what that catalog keeps.
TEST_F(CatalogLoad, AllocationFailureAtEveryStep) {
  // The catalog is stored in UTF-8, so asking for another charset brings the conversion setup,
  // with its allocations, into the load.
  setenv("OUTPUT_CHARSET", "ISO-8859-1", 1);
  const std::string path = put(build_catalog(
      {header_entry("UTF-8", "nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;"),
       {"Hello", "Hallo"},
       {"Greeting", "Gr\xc3\xbc\xc3\x9f"}}));
  {
    // What the process keeps for good (charset tables, the first block of
    // the conversion pool) is made here.
    OwnedNode warm(path);
    ASSERT_EQ(find(warm, "Greeting"), "Gr\xfc\xdf");
  }
  // Taken after the warm node is gone, so it holds just what outlives a node. Measured earlier,
  // the first pass would seem to leak those lasting blocks.
  const int64_t baseline = tolk::fault::live_blocks();
  for (bool persistent : {false, true}) {
    int loaded = 0;
    // The loop has no upper bound: it ends at the first n for which no failure fired, meaning the
    // load made fewer than n allocations.
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << (persistent ? " on" : ""));
      // Built before the fault is armed, so that n counts the allocations of the load and not
      // those of the node.
      OwnedNode node(path);
      tolk::fault::fail_at(n, persistent);
      _nl_load_domain(node.get(), nullptr);
      const bool fired = tolk::fault::fired();
      // The fired flag is read before this reset, and the reset comes before the searches below,
      // which must be free to allocate.
      tolk::fault::reset();
      EXPECT_EQ(node.get()->settled, 1);
      if (const domain_catalog *c = node.catalog()) {
        ++loaded;
        EXPECT_EQ(find(node, "Hello"), "Hallo");
        // Converted, or as stored when the conversion could not be set up.
        const std::string greeting = find(node, "Greeting");
        EXPECT_TRUE(greeting == "Gr\xfc\xdf" || greeting == "Gr\xc3\xbc\xc3\x9f") << greeting;
        // Either pair is fine, but a mix is not: a count of 3 with the default rule, or a parsed
        // rule with the default count, means a failure left the pair half replaced.
        EXPECT_TRUE((c->plural_count == 3 && c->plural_rule != tolk::plural_default_rule()) ||
                    has_default_plural_pair(c));
      }
      // A loaded catalog's blocks are legitimately live, so they have to be given back before the
      // comparison with the baseline.
      node.discard();
      EXPECT_EQ(tolk::fault::live_blocks(), baseline);
      if (!fired) {
        EXPECT_GT(n, 3u);  // at least the image, the record and the rule
        break;
      }
    }
    // The last pass runs without a failure, so at least that one must yield a catalog.
    EXPECT_GE(loaded, 1);
  }
}

}  // namespace
