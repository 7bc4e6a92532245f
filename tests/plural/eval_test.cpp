// Evaluation of plural rule trees: every operation in unsigned 32-bit
// arithmetic, division by zero, the deep shapes the parser can build
// (without deep recursion and without allocating), and release; deeper
// trees than any rule the parser takes, built by hand, too.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/alloc.h"
#include "plural/plural.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

class PluralEval : public tolk_test::TolkTest {};

// A parsed rule, released at the end of the scope.
class Rule {
 public:
  explicit Rule(const std::string &text) {
    plural_parse_context ctx{text.c_str(), nullptr};
    result_ = gettextparse__(&ctx);
    tree_ = result_ == 0 ? ctx.tree : nullptr;
  }
  ~Rule() { gettext_free_exp__(tree_); }
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  bool ok() const { return result_ == 0; }
  uint32_t operator()(uint32_t n) const { return tolk::plural_evaluate(tree_, n); }

 private:
  int32_t result_;
  plural_expr *tree_;
};

struct ValueCase {
  const char *rule;
  uint32_t n;
  uint32_t value;
};

TEST_F(PluralEval, EveryOperationInUnsignedThirtyTwoBitArithmetic) {
  const std::vector<ValueCase> cases = {
      {"n", 42, 42},
      {"17", 0, 17},
      {"!n", 0, 1}, {"!n", 5, 0},
      {"n * 3", 5, 15}, {"n * 2", 2147483648u, 0}, {"n * n", 65537, 131073},
      {"n / 3", 8, 2}, {"n / 3", 2, 0}, {"n / 2", 4294967295u, 2147483647u},
      {"n % 3", 8, 2}, {"n % 4294967295", 4294967295u, 0},
      {"n + 1", 4294967295u, 0}, {"n + 7", 3, 10},
      {"n - 2", 1, 4294967295u}, {"n - 2", 5, 3},
      {"n < 5", 4, 1}, {"n < 5", 5, 0}, {"n - 2 < 5", 1, 0},
      {"n > 5", 6, 1}, {"n > 5", 5, 0},
      {"n <= 5", 5, 1}, {"n <= 5", 6, 0},
      {"n >= 5", 5, 1}, {"n >= 5", 4, 0},
      {"n == 3", 3, 1}, {"n == 3", 4, 0},
      {"n != 3", 3, 0}, {"n != 3", 4, 1},
      // Logical operations give 0 or 1 whatever their operands.
      {"n && 7", 3, 1}, {"n && 0", 3, 0}, {"n && 7", 0, 0},
      {"n || 0", 9, 1}, {"n || 9", 0, 1}, {"n || 0", 0, 0},
      {"n ? 7 : 9", 2, 7}, {"n ? 7 : 9", 0, 9},
      {"!!n", 9, 1}, {"!!!n", 9, 0}, {"!(n + 1)", 4294967295u, 1},
      {"!(n && 5)", 3, 0}, {"!(n || 0)", 0, 1}, {"!(n ? 0 : 5)", 1, 1},
      {"n ? !n : !!n", 4, 0}, {"!(n ? n : 0) + 2", 6, 2},
      // Division and remainder by zero give 0.
      {"1 / n", 0, 0}, {"n % 0", 7, 0}, {"n / (n - n)", 9, 0}, {"(n % 0) + 3", 1, 3},
      // The right operand of || is not needed when n is 0.
      {"n == 0 || 1 / n", 0, 1}, {"n == 0 || 10 / n", 5, 1},
      {"n != 0 && 10 / n > 2", 0, 0}, {"n != 0 && 10 / n > 2", 3, 1},
      // The Part's mixed Slavic rule.
      {"n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 104, 1},
      {"n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 14, 2},
  };
  for (const auto &c : cases) {
    Rule rule(c.rule);
    ASSERT_TRUE(rule.ok()) << c.rule;
    EXPECT_EQ(rule(c.n), c.value) << c.rule << " for n = " << c.n;
  }
}

std::string repeated(const std::string &s, size_t count) {
  std::string out;
  out.reserve(s.size() * count);
  for (size_t i = 0; i < count; ++i) out += s;
  return out;
}

// The parts joined by appending.  (A literal + std::string&& trips a false
// -Wrestrict of GCC 12 at -O3.)
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

TEST_F(PluralEval, DeepTreesEvaluateWithoutAllocating) {
  struct Deep {
    std::string rule;
    std::vector<std::pair<uint32_t, uint32_t>> values;  // n, value
  };
  // Spines as long as the longest rule the parser takes lets them be.
  const uint32_t bound = tolk::kPluralRuleMaxLength;
  const uint32_t ones = (bound - 9) / 2;
  const uint32_t halves = (bound - 7) / 4;
  const std::vector<Deep> cases = {
      // Left spines.
      {cat({"n", repeated("-n", (bound - 1) / 2)}), {{1, 1 - (bound - 1) / 2}}},
      {cat({"n", repeated("!=0", (bound - 1) / 3)}), {{5, 1}}},
      {cat({"0", repeated("||n==3", (bound - 1) / 6)}), {{3, 1}, {4, 0}}},
      // A conditional as the first operand of a chain.
      {cat({"(n>1?2:0)", repeated("+1", ones)}), {{5, 2 + ones}, {1, ones}}},
      // A spine whose right operand is a spine too.
      {cat({"(n", repeated("+1", halves), ")*(n", repeated("*1", halves), ")"}),
       {{3, (3 + halves) * 3}}},
      // Right-nested conditionals (tail steps) and ! chains.
      {repeated("n-5 ? n : ", 2400) + "99", {{5, 99}, {4, 4}}},
      {repeated("!", 9997) + "n", {{0, 1}, {3, 0}}},
      // Chains through the middle operand, and a conditional as condition.
      {repeated("n ? ", 2400) + "1" + repeated(" : 2", 2400), {{1, 1}, {0, 2}}},
      {repeated("(n ? ", 2000) + "8" + repeated(" : 9)", 2000) + " ? 5 : 6", {{1, 5}}},
  };
  for (const auto &c : cases) {
    Rule rule(c.rule);
    ASSERT_TRUE(rule.ok()) << c.rule.substr(0, 30);
    for (const auto &[n, value] : c.values) {
      tolk::fault::reset();
      EXPECT_EQ(rule(n), value) << c.rule.substr(0, 30) << " n=" << n;
      EXPECT_EQ(tolk::fault::attempts(), 0u) << c.rule.substr(0, 30);
    }
  }
}

TEST_F(PluralEval, DeeplyNestedSecondOperandsStillEvaluate) {
  // Each level keeps its first operand's value, so this shape needs a frame
  // per level; the parser bounds it to a few thousand levels.
  const size_t levels = 3332;
  Rule rule(repeated("n*2+(", levels) + "n" + repeated(")", levels));
  ASSERT_TRUE(rule.ok());
  EXPECT_EQ(rule(1), static_cast<uint32_t>(2 * levels + 1));
  // With no memory for the frames the value is 0, never a fault.
  tolk::fault::fail_at(1, true);
  EXPECT_EQ(rule(1), 0u);
  tolk::fault::reset();
  // Real rules stay well within the fixed frames.
  Rule arabic("n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5");
  tolk::fault::fail_at(1, true);
  EXPECT_EQ(arabic(105), 3u);
  tolk::fault::reset();
}

TEST_F(PluralEval, HandBuiltTreesWithOddShapesDoNotFault) {
  // Trees not made by the parser: a missing operand counts as 0, a leaf of
  // an unknown code is its number, an unknown binary code gives 0.
  plural_expr leaf7 = {0, PLURAL_CONST, {.number = 7}};
  plural_expr odd_leaf = {0, 99, {.number = 5}};
  plural_expr missing = {2, PLURAL_ADD, {.operands = {&leaf7, nullptr, nullptr}}};
  plural_expr unknown = {2, 77, {.operands = {&leaf7, &leaf7, nullptr}}};
  plural_expr cond = {3, PLURAL_COND, {.operands = {&odd_leaf, &unknown, &missing}}};
  EXPECT_EQ(tolk::plural_evaluate(&missing, 0), 7u);
  EXPECT_EQ(tolk::plural_evaluate(&odd_leaf, 0), 5u);
  EXPECT_EQ(tolk::plural_evaluate(&unknown, 0), 0u);
  EXPECT_EQ(tolk::plural_evaluate(&cond, 0), 0u);
  EXPECT_EQ(tolk::plural_evaluate(nullptr, 3), 0u);
}

TEST_F(PluralEval, ReleaseFreesExactlyTheTree) {
  const int64_t before = tolk::fault::live_blocks();
  gettext_free_exp__(nullptr);
  EXPECT_EQ(tolk::fault::live_blocks(), before);

  plural_parse_context one{"5", nullptr};
  ASSERT_EQ(gettextparse__(&one), 0);
  EXPECT_EQ(tolk::fault::live_blocks(), before + 1);
  gettext_free_exp__(one.tree);
  EXPECT_EQ(tolk::fault::live_blocks(), before);

  plural_parse_context arabic{
      "n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5", nullptr};
  ASSERT_EQ(gettextparse__(&arabic), 0);
  EXPECT_EQ(tolk::fault::live_blocks(), before + 36);
  gettext_free_exp__(arabic.tree);
  EXPECT_EQ(tolk::fault::live_blocks(), before);

  // A 300000-node chain hand-built as deep as it gets on either side.
  const int depth = 300000;
  plural_parse_context n_ctx{"n", nullptr};
  ASSERT_EQ(gettextparse__(&n_ctx), 0);
  plural_expr *left = n_ctx.tree;
  for (int i = 0; i < depth; ++i) {
    plural_parse_context leaf{"1", nullptr};
    ASSERT_EQ(gettextparse__(&leaf), 0);
    auto *node = static_cast<plural_expr *>(tolk::mem::alloc(sizeof(plural_expr)));
    ASSERT_NE(node, nullptr);
    // Alternate the deep side: left spine, then right spine.
    const bool deep_left = i % 2 == 0;
    *node = {2, PLURAL_ADD, {.operands = {deep_left ? left : leaf.tree, deep_left ? leaf.tree : left, nullptr}}};
    left = node;
  }
  EXPECT_EQ(tolk::plural_evaluate(left, 4), 4u + depth);
  gettext_free_exp__(left);
  EXPECT_EQ(tolk::fault::live_blocks(), before);
}

}  // namespace
