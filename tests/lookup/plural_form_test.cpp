// Choice of a plural form by a catalog's rule, on hand-built catalogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lookup/lookup.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

class PluralFormTest : public tolk_test::TolkTest {
 protected:
  static plural_expr leaf(uint32_t op, uint32_t number = 0) {
    plural_expr e{};
    e.arity = 0;
    e.op = op;
    e.u.number = number;
    return e;
  }
  static plural_expr binary(uint32_t op, plural_expr *a, plural_expr *b) {
    plural_expr e{};
    e.arity = 2;
    e.op = op;
    e.u.operands[0] = a;
    e.u.operands[1] = b;
    return e;
  }

  // A node whose catalog has RULE and COUNT forms.
  catalog_file *node(const plural_expr *rule, uint32_t count) {
    catalog_.plural_rule = rule;
    catalog_.plural_count = count;
    node_ = static_cast<catalog_file *>(std::calloc(1, sizeof(catalog_file) + sizeof(void *)));
    node_->file_name = "test.mo";
    node_->settled = 1;
    node_->catalog = &catalog_;
    return node_;
  }
  void TearDown() override {
    std::free(node_);
    TolkTest::TearDown();
  }

  domain_catalog catalog_{};
  catalog_file *node_ = nullptr;
};

std::string choose(const catalog_file *node, uint32_t count, const std::string &forms) {
  std::string text = forms + '\0';  // the final NUL counts in the length
  char *chosen = tolk::select_plural_form(node, count, text.data(), text.size());
  EXPECT_GE(chosen, text.data());
  EXPECT_LT(chosen, text.data() + text.size());
  return chosen;
}

TEST_F(PluralFormTest, IndexPicksTheFormAndFallsBackToTheFirst) {
  // plural = n: the index is the count itself.
  plural_expr n = leaf(PLURAL_N);
  const std::string three = std::string("zero") + '\0' + "one" + '\0' + "two";
  catalog_file *f = node(&n, 3);
  const struct {
    uint32_t count;
    const char *form;
  } cases[] = {{0, "zero"}, {1, "one"}, {2, "two"},
               {3, "zero"},  // not below plural_count
               {UINT32_MAX, "zero"}};
  for (const auto &c : cases) EXPECT_EQ(choose(f, c.count, three), c.form) << c.count;

  // The rule counts more forms than the translation holds.
  const std::string two = std::string("zero") + '\0' + "one";
  f->catalog->plural_count = 6;
  EXPECT_EQ(choose(f, 1, two), "one");
  EXPECT_EQ(choose(f, 2, two), "zero");
  EXPECT_EQ(choose(f, 5, two), "zero");
  // Empty forms are forms.
  const std::string empties = std::string("a") + '\0' + '\0' + "c";
  EXPECT_EQ(choose(f, 1, empties), "");
  EXPECT_EQ(choose(f, 2, empties), "c");
}

TEST_F(PluralFormTest, RuleOfTheCatalogDecides) {
  // plural = n % 10 == 1 ? ... built as (n % 10 != 1): 0 for 1, 11, 21.
  plural_expr n = leaf(PLURAL_N), ten = leaf(PLURAL_CONST, 10), one = leaf(PLURAL_CONST, 1);
  plural_expr mod = binary(PLURAL_MOD, &n, &ten);
  plural_expr ne = binary(PLURAL_NE, &mod, &one);
  catalog_file *f = node(&ne, 2);
  const std::string forms = std::string("sg") + '\0' + "pl";
  EXPECT_EQ(choose(f, 1, forms), "sg");
  EXPECT_EQ(choose(f, 21, forms), "sg");
  EXPECT_EQ(choose(f, 2, forms), "pl");
  EXPECT_EQ(choose(f, 0, forms), "pl");
}

TEST_F(PluralFormTest, NodeWithoutCatalogGivesTheFirstForm) {
  catalog_file *f = node(nullptr, 0);
  f->catalog = nullptr;
  EXPECT_EQ(choose(f, 2, std::string("a") + '\0' + "b"), "a");
}

}  // namespace
