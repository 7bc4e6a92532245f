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
    tolk::forget_catalog_files();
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
  EXPECT_TRUE(tolk::catalog_files_indexed());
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

TEST_F(CatalogIndex, ListAnswersWhileTheIndexCannotBeHad) {
  catalog_file *a = node("aa", 1);
  ASSERT_NE(a, nullptr);
  // Every allocation fails: nodes cannot be made, and the index cannot be
  // rebuilt, yet what is on the list is still found.
  tolk::fault::fail_at(1, true);
  EXPECT_EQ(node("bb", 1), nullptr);
  EXPECT_EQ(node("aa", 0), a);
  tolk::fault::reset();

  // The index alone fails (the node's block is the first allocation, the
  // index the second): the node is made, and found through the list.
  tolk::forget_catalog_files();
  tolk::fault::fail_at(2, false);
  catalog_file *b = node("bb", 1);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(tolk::catalog_files_indexed());
  tolk::fault::reset();
  EXPECT_EQ(node("bb", 0), b);
  EXPECT_EQ(node("cc", 0), nullptr);
  // The next node made rebuilds the index with every node of the list.
  catalog_file *c = node("cc", 1);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(tolk::catalog_files_indexed());
  EXPECT_EQ(node("bb", 0), b);
  EXPECT_EQ(node("cc", 0), c);
}

}  // namespace
