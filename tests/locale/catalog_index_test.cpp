// The process-wide list of candidate nodes is indexed by name.  The index
// must agree with the list at all times: every node is found, absent names
// are absent, and when memory for the index runs out the list still answers
// until the index can be rebuilt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "locale/locale.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

constexpr const char *kFile = "LC_MESSAGES/app.mo";

class CatalogIndex : public tolk_test::TolkTest {
 protected:
  void TearDown() override {
    tolk::TEST_forget_catalog_files();
    TolkTest::TearDown();
  }

  // The node for the whole text TEXT under directory "d" (mask 0).
  static catalog_file *node(const std::string &text, int create) {
    return _nl_make_l10nflist(&tolk::known_catalog_files, "d", 2, 0, text.c_str(), nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kFile,
                              create);
  }

  static std::string name(int i) { return "loc" + std::to_string(i * 7919 % 5003); }
};

TEST_F(CatalogIndex, ThousandsOfNodesAreFoundWithoutAllocating) {
  std::vector<catalog_file *> made;
  for (int i = 0; i < 3000; ++i) {
    made.push_back(node(name(i), 1));
    ASSERT_NE(made.back(), nullptr);
  }
  EXPECT_TRUE(tolk::TEST_catalog_files_indexed());
  tolk::fault::reset();
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(node(name(i), 0), made[i]) << name(i);
  EXPECT_EQ(node("absent", 0), nullptr);
  EXPECT_EQ(tolk::fault::attempts(), 0u);
  // Creating an existing name gives the same node and adds nothing.
  EXPECT_EQ(node(name(17), 1), made[17]);
  size_t count = 0;
  for (const catalog_file *n = tolk::known_catalog_files; n; n = n->next) {
    if (n->next) {
      EXPECT_GT(std::strcmp(n->file_name, n->next->file_name), 0);
    }
    ++count;
  }
  EXPECT_EQ(count, 3000u);
}

TEST_F(CatalogIndex, ShortListsAreWalkedWithoutAnIndex) {
  for (int i = 0; i < 10; ++i) ASSERT_NE(node(name(i), 1), nullptr);
  EXPECT_FALSE(tolk::TEST_catalog_files_indexed());
  EXPECT_NE(node(name(3), 0), nullptr);
  EXPECT_EQ(node("absent", 0), nullptr);
}

TEST_F(CatalogIndex, ListAnswersWhileTheIndexCannotBeHad) {
  // Up to the node that would bring the index along.
  std::vector<catalog_file *> made;
  for (int i = 0;; ++i) {
    // The node's block is the first allocation of a creation; the index,
    // when this creation makes it, the second.
    tolk::fault::fail_at(2, false);
    made.push_back(node(name(i), 1));
    const bool index_failed = tolk::fault::fired();
    tolk::fault::reset();
    ASSERT_NE(made.back(), nullptr);
    if (index_failed) break;
    ASSERT_LT(i, 1000) << "no index was ever made";
  }
  EXPECT_FALSE(tolk::TEST_catalog_files_indexed());
  // Without the index every node is still found, through the list.
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(node(name(i), 0), made[i]);
  EXPECT_EQ(node("absent", 0), nullptr);
  // Every allocation failing: no node can be made, what is known is found.
  tolk::fault::fail_at(1, true);
  EXPECT_EQ(node("absent", 1), nullptr);
  EXPECT_EQ(node(name(0), 0), made[0]);
  tolk::fault::reset();
  // The next node made rebuilds the index with every node of the list.
  catalog_file *next = node("another", 1);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(tolk::TEST_catalog_files_indexed());
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(node(name(i), 0), made[i]);
  EXPECT_EQ(node("another", 0), next);
  EXPECT_EQ(node("absent", 0), nullptr);
}

}  // namespace
