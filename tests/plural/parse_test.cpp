// The plural rule parser: the trees it builds (precedence, associativity,
// where a rule ends), the rules it refuses, its exact nesting limits, and
// that a failed parse, by syntax, depth or exhausted memory, leaves nothing
// allocated.
#include <string>
#include <vector>

#include "common/alloc.h"
#include "plural/parse.h"
#include "plural/plural.h"
#include "support/fixture.h"
#include "tolk.h"

namespace {

using tolk::PluralToken;

class PluralParse : public tolk_test::TolkTest {};

// Prefix form of a tree: (op operands...), n, numbers.
std::string render(const plural_expr *e) {
  if (e == nullptr) return "NULL";
  static const char *const kNames[] = {"n",  "const", "!",  "*",  "/",  "%",
                                       "+",  "-",     "<",  ">",  "<=", ">=",
                                       "==", "!=",    "&&", "||", "?:"};
  if (e->arity == 0)
    return e->op == PLURAL_N ? "n" : std::to_string(e->u.number);
  std::string s = "(";
  s += e->op < 17 ? kNames[e->op] : "?";
  for (int i = 0; i < e->arity; ++i) {
    s += ' ';
    s += render(e->u.operands[i]);
  }
  return s + ")";
}

struct Parsed {
  int32_t result;
  plural_expr *tree;
  const char *cursor;
};

Parsed parse(const std::string &text) {
  plural_parse_context ctx{text.c_str(), nullptr};
  int32_t r = gettextparse__(&ctx);
  return {r, ctx.tree, ctx.cursor};
}

struct TreeCase {
  const char *rule;
  const char *tree;
};

TEST_F(PluralParse, BuildsTreesByPrecedenceAndAssociativity) {
  const std::vector<TreeCase> cases = {
      {"n != 1;", "(!= n 1)"},
      {"n%10==1 && n%100!=11 ? 0 : n != 0 ? 1 : 2;",
       "(?: (&& (== (% n 10) 1) (!= (% n 100) 11)) 0 (?: (!= n 0) 1 2))"},
      // Left-associative levels.
      {"n-1-2", "(- (- n 1) 2)"},
      {"n/2*3%4", "(% (* (/ n 2) 3) 4)"},
      {"n<1>2<=3>=4", "(>= (<= (> (< n 1) 2) 3) 4)"},
      {"n==1!=0==1", "(== (!= (== n 1) 0) 1)"},
      {"n&&1&&2", "(&& (&& n 1) 2)"},
      {"n||1||2", "(|| (|| n 1) 2)"},
      // Every level against the next.
      {"n||n&&n==n<n+n*n", "(|| n (&& n (== n (< n (+ n (* n n))))))"},
      {"n*n+n<n==n&&n||n", "(|| (&& (== (< (+ (* n n) n) n) n) n) n)"},
      // ! takes the smallest operand.
      {"!n == 1", "(== (! n) 1)"},
      {"!!n", "(! (! n))"},
      {"!(n == 1)", "(! (== n 1))"},
      {"n*!n", "(* n (! n))"},
      // Conditionals: right-associative, any middle operand, a last operand
      // as long as possible, a lower-level condition without parentheses.
      {"n ? 1 : n ? 2 : 3", "(?: n 1 (?: n 2 3))"},
      {"n ? n ? 1 : 2 : 3", "(?: n (?: n 1 2) 3)"},
      {"n ? 1 : n || 2", "(?: n 1 (|| n 2))"},
      {"n || 1 ? 2 : 3", "(?: (|| n 1) 2 3)"},
      {"n ? 1 || 2 : 3 + 4", "(?: n (|| 1 2) (+ 3 4))"},
      // Parentheses make no node.
      {"((n))", "n"},
      {"(n+1)*2", "(* (+ n 1) 2)"},
      {"n+(1*2)", "(+ n (* 1 2))"},
      // Where the rule ends.
      {"n == 1\nplural=n;", "(== n 1)"},
      {"n != 1;;", "(!= n 1)"},
      {"\t n \t>\t 1 ", "(> n 1)"},
      {"0", "0"},
      {"007", "7"},
      {"4294967295", "4294967295"},
      {"4294967297", "1"},  // modulo 2^32
      {"99999999999999999999", "1661992959"},
  };
  for (const auto &c : cases) {
    Parsed p = parse(c.rule);
    ASSERT_EQ(p.result, 0) << c.rule;
    EXPECT_EQ(render(p.tree), c.tree) << c.rule;
    gettext_free_exp__(p.tree);
  }
}

TEST_F(PluralParse, StopsAtTheEndOfTheRuleWithoutConsumingIt) {
  for (const char *rule : {"n>1;rest", "n>1\nrest", "n>1"}) {
    std::string text = rule;
    Parsed p = parse(text);
    ASSERT_EQ(p.result, 0) << rule;
    EXPECT_EQ(p.cursor, text.c_str() + 3) << rule;
    gettext_free_exp__(p.tree);
  }
}

struct TokenCase {
  const char *text;
  std::vector<PluralToken> tokens;
  std::vector<uint32_t> values;  // for the tokens that carry one, in order
};

TEST_F(PluralParse, TokenizerReadsEveryTokenOfTheTable) {
  using T = PluralToken;
  const std::vector<TokenCase> cases = {
      {"n ( ) ? :", {T::kN, T::kOpen, T::kClose, T::kQuestion, T::kColon, T::kEnd}, {}},
      {"! != == && ||",
       {T::kNot, T::kEquality, T::kEquality, T::kAnd, T::kOr, T::kEnd},
       {PLURAL_NE, PLURAL_EQ}},
      {"< > <= >=", {T::kRelational, T::kRelational, T::kRelational, T::kRelational, T::kEnd},
       {PLURAL_LT, PLURAL_GT, PLURAL_LE, PLURAL_GE}},
      {"+-*/%",
       {T::kAdditive, T::kAdditive, T::kMultiplicative, T::kMultiplicative,
        T::kMultiplicative, T::kEnd},
       {PLURAL_ADD, PLURAL_SUB, PLURAL_MUL, PLURAL_DIV, PLURAL_MOD}},
      {"12 4294967296 4294967301", {T::kNumber, T::kNumber, T::kNumber, T::kEnd}, {12, 0, 5}},
      {"n1", {T::kN, T::kNumber, T::kEnd}, {1}},
      // A lone =, & or | is invalid; the byte after it is read afresh.
      {"=n", {T::kInvalid, T::kN, T::kEnd}, {}},
      {"&n", {T::kInvalid, T::kN, T::kEnd}, {}},
      {"|n", {T::kInvalid, T::kN, T::kEnd}, {}},
      {"!!=", {T::kNot, T::kEquality, T::kEnd}, {PLURAL_NE}},
      {"===", {T::kEquality, T::kInvalid, T::kEnd}, {PLURAL_EQ}},
      {"N x \r \xe9 . ,", {T::kInvalid, T::kInvalid, T::kInvalid, T::kInvalid, T::kInvalid,
                          T::kInvalid, T::kEnd}, {}},
      {"\v", {T::kInvalid, T::kEnd}, {}},  // only space and tab are white space
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    plural_parse_context ctx{text.c_str(), nullptr};
    std::vector<PluralToken> got;
    std::vector<uint32_t> values;
    for (size_t i = 0; i < c.tokens.size(); ++i) {
      uint32_t v = 0xdeadbeef;
      PluralToken t = tolk::plural_next_token(&v, &ctx);
      got.push_back(t);
      if (t == T::kNumber || t == T::kEquality || t == T::kRelational || t == T::kAdditive ||
          t == T::kMultiplicative)
        values.push_back(v);
    }
    EXPECT_EQ(got, c.tokens) << c.text;
    EXPECT_EQ(values, c.values) << c.text;
    // The end of the rule is sticky.
    uint32_t v;
    EXPECT_EQ(tolk::plural_next_token(&v, &ctx), T::kEnd) << c.text;
  }
}

// Rules that do not parse: every kind of token out of place.
const std::vector<const char *> kBadRules = {
    "", ";", "\n", "   ", "n 1", "n n", "1 1", "n (", "n )", "(n", "n)", "()", "(", ")",
    "(n, n)", "n = 1", "n & 1", "n | 1", "-1", "N", "n ==", "== 1", "n + + 1", "n * / 2",
    "!", "n !", "n ! 1", "?", "n ?", "n ? 1", "n ? 1 :", "n ? : 1", ": 1", "n : 1",
    "n ? 1 : 2 : 3", "n ? 1 ) : 2", "(n ? 1) : 2", "n ? (1 : 2)", "n 1 ? 2 : 3",
    "n == 1\r\n", "n\r", "n > 1 x", "n + $", "n ? 1 : 2 3", "(n + 1) 2", "n + 1 (2)",
    "n + (1", "((n)", "(n))", "n <", "< n", "&& n", "n ||", "n == 1 ||", "\xff", "n\xff",
    "n+1)*2", "1 ? 2 : (3", "!(", "!)", "(!)", "n ? ? 1 : 2 : 3",
};

TEST_F(PluralParse, RefusesMalformedRulesAndLeaksNothing) {
  const int64_t before = tolk::fault::live_blocks();
  for (const char *rule : kBadRules) {
    plural_parse_context ctx{rule, nullptr};
    EXPECT_EQ(gettextparse__(&ctx), 1) << "rule: " << rule;
    // A tree written before a later token failed is released, not left.
    EXPECT_EQ(ctx.tree, nullptr) << "rule: " << rule;
    EXPECT_EQ(tolk::fault::live_blocks(), before) << "rule: " << rule;
  }
}

std::string repeated(const std::string &s, size_t count) {
  std::string out;
  out.reserve(s.size() * count);
  for (size_t i = 0; i < count; ++i) out += s;
  return out;
}

std::string parenthesized(size_t depth, const std::string &inner = "n") {
  return repeated("(", depth) + inner + repeated(")", depth);
}

struct LimitCase {
  std::string rule;
  int32_t result;
  uint32_t value_at_7;  // when it parses
};

TEST_F(PluralParse, NestingLimitsOfTheTenThousandEntryStack) {
  const int64_t before = tolk::fault::live_blocks();
  const std::vector<LimitCase> cases = {
      {parenthesized(9996), 0, 7},
      {parenthesized(9997), 2, 0},
      {repeated("!", 9997) + "n", 0, 0},
      {repeated("!", 9996) + "n", 0, 1},
      {repeated("!", 9998) + "n", 2, 0},
      // Sizes around each growth of the stack (200, 400, ... 6400).
      {parenthesized(197), 0, 7}, {parenthesized(198), 0, 7}, {parenthesized(199), 0, 7},
      {parenthesized(399), 0, 7}, {parenthesized(3199), 0, 7}, {parenthesized(6399), 0, 7},
      // Each "n+(" leaves three entries: n's expression, + and (.
      {repeated("n+(", 3332) + "n" + repeated(")", 3332), 0, 7 * 3333},
      {repeated("n+(", 3333) + "n" + repeated(")", 3333), 2, 0},
      // Depth counts before a later error: too deep wins, shallow fails on syntax.
      {repeated("(", 9998) + "n n", 2, 0},
      {repeated("(", 9000) + "n n", 1, 0},
      {parenthesized(9996, "n n"), 1, 0},
      // A conditional chain keeps "x ? y :" on the stack for every level.
      {repeated("n ? 1 : ", 2499) + "2", 0, 1},
      {repeated("n ? 1 : ", 2500) + "2", 2, 0},
      {repeated("n-7 ? 1 : ", 2499) + "2", 0, 2},
  };
  for (const auto &c : cases) {
    plural_parse_context ctx{c.rule.c_str(), nullptr};
    int32_t r = gettextparse__(&ctx);
    EXPECT_EQ(r, c.result) << c.rule.substr(0, 40) << "... (" << c.rule.size() << " bytes)";
    if (r == 0) {
      EXPECT_EQ(tolk::plural_evaluate(ctx.tree, 7), c.value_at_7) << c.rule.substr(0, 40);
      gettext_free_exp__(ctx.tree);
    }
    EXPECT_EQ(tolk::fault::live_blocks(), before) << c.rule.substr(0, 40);
  }
}

TEST_F(PluralParse, LongLeftAssociativeChainsParseEvaluateAndRelease) {
  const int64_t before = tolk::fault::live_blocks();
  struct Chain {
    std::string rule;
    std::vector<std::pair<uint32_t, uint32_t>> values;  // n, value
  };
  // As many terms as the longest step lets a rule hold.
  const uint32_t terms = (tolk::kPluralRuleMaxLength - 1) / 4 + 1;
  const std::vector<Chain> chains = {
      {"n" + repeated("+n", terms - 1), {{3, 3 * terms}, {1000000, 1000000 * terms}}},
      {"n" + repeated("-1", terms - 1), {{5, 5 - (terms - 1)}}},
      {"n" + repeated("<2", terms - 1), {{9, 1}}},
      {"n" + repeated("&&n", terms - 1), {{4, 1}, {0, 0}}},
      {"n" + repeated("||0", terms - 1), {{0, 0}, {8, 1}}},
      {"n" + repeated("+n*2", terms - 1), {{1, 1 + 2 * (terms - 1)}}},
      // The other operations take the same way through the evaluator.
      {"n" + repeated("*1", 1000), {{77, 77}}},
      {"n" + repeated("%7", 1000), {{30, 2}}},
      {"n" + repeated("/1", 1000), {{12, 12}}},
      {"n" + repeated("==1", 1000), {{1, 1}}},
  };
  for (const auto &c : chains) {
    plural_parse_context ctx{c.rule.c_str(), nullptr};
    ASSERT_EQ(gettextparse__(&ctx), 0) << c.rule.substr(0, 8);
    for (const auto &[n, value] : c.values)
      EXPECT_EQ(tolk::plural_evaluate(ctx.tree, n), value) << c.rule.substr(0, 8) << " n=" << n;
    gettext_free_exp__(ctx.tree);
    EXPECT_EQ(tolk::fault::live_blocks(), before);
  }
  // A failure at the very end releases the whole chain.
  std::string bad = "n" + repeated("+n", terms - 1) + " n";
  plural_parse_context ctx{bad.c_str(), nullptr};
  EXPECT_EQ(gettextparse__(&ctx), 1);
  EXPECT_EQ(ctx.tree, nullptr);
  EXPECT_EQ(tolk::fault::live_blocks(), before);
}

// A rule's tree grows with its length: past the bound a rule is refused
// as one that does not parse, before anything is allocated, however long
// it is.  The bound counts the bytes before the rule's end, white space
// included, and nothing after it.
TEST_F(PluralParse, RulesLongerThanTheBoundAreRefusedUnbuilt) {
  const size_t bound = tolk::kPluralRuleMaxLength;
  const std::string longest = "n" + repeated("+n", (bound - 1) / 2);  // bound - 1 bytes
  ASSERT_EQ(longest.size(), bound - 1);
  const struct {
    const char *what;
    std::string rule;
    int32_t result;
  } cases[] = {
      {"one byte short", longest, 0},
      {"at the bound", " " + longest, 0},
      {"one byte over", "  " + longest, 1},
      {"at the bound, a long header after it", "\t" + longest + ";" + repeated("x", 1 << 20), 0},
      {"ended by a line feed", longest + "\n" + repeated("+n", 1 << 20), 0},
      {"a million terms", "n" + repeated("+n", 999999) + ";", 1},
      {"white space counts", std::string(bound, ' ') + "n", 1},
  };
  const int64_t before = tolk::fault::live_blocks();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    plural_parse_context ctx{c.rule.c_str(), nullptr};
    tolk::fault::reset();
    EXPECT_EQ(gettextparse__(&ctx), c.result);
    if (c.result == 0) {
      EXPECT_EQ(tolk::plural_evaluate(ctx.tree, 1), (bound + 1) / 2);
      gettext_free_exp__(ctx.tree);
    } else {
      EXPECT_EQ(ctx.tree, nullptr);
      EXPECT_EQ(tolk::fault::attempts(), 0u);  // nothing built
    }
    EXPECT_EQ(tolk::fault::live_blocks(), before);
  }
}

// Makes the K-th allocation (and, when PERSISTENT, every later one) fail for
// K = 1, 2, ... until a parse gets through untouched.  Every failed parse
// gives EXPECTED(K) and leaves nothing allocated.
template <typename Expected>
void sweep(const std::string &rule, bool persistent, Expected expected) {
  const int64_t before = tolk::fault::live_blocks();
  for (uint64_t k = 1;; ++k) {
    ASSERT_LT(k, 100000u) << rule;
    plural_parse_context ctx{rule.c_str(), nullptr};
    tolk::fault::fail_at(k, persistent);
    int32_t r = gettextparse__(&ctx);
    bool fired = tolk::fault::fired();
    tolk::fault::reset();
    if (!fired) {
      ASSERT_EQ(r, 0) << rule;
      gettext_free_exp__(ctx.tree);
      EXPECT_EQ(tolk::fault::live_blocks(), before) << rule;
      return;
    }
    EXPECT_EQ(r, expected(k)) << rule << " failing at allocation " << k;
    EXPECT_EQ(tolk::fault::live_blocks(), before) << rule << " failing at allocation " << k;
  }
}

TEST_F(PluralParse, NodeAllocationFailureGivesOneAndLeaksNothing) {
  for (const char *rule :
       {"n != 1", "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2",
        "!(n ? !n : (n + 1) * 2)", "n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5"}) {
    for (bool persistent : {false, true}) sweep(rule, persistent, [](uint64_t) { return 1; });
  }
}

TEST_F(PluralParse, AllocationFailureInADeepRule) {
  // Past 200 and 400 entries the stack itself needs storage (the first two
  // allocations here, made while the parentheses are read): when it is
  // refused the parse cannot go on and ends as if the stack were exhausted.
  // A node that cannot be made gives 1 as usual.
  for (bool persistent : {false, true})
    sweep(parenthesized(500, "n+1"), persistent, [](uint64_t k) { return k <= 2 ? 2 : 1; });
  // A node failing early still lets a too-deep rule end with 2.
  std::string too_deep = "n+" + parenthesized(9997);
  plural_parse_context ctx{too_deep.c_str(), nullptr};
  const int64_t before = tolk::fault::live_blocks();
  tolk::fault::fail_at(1, false);
  EXPECT_EQ(gettextparse__(&ctx), 2);
  tolk::fault::reset();
  EXPECT_EQ(tolk::fault::live_blocks(), before);
}

TEST_F(PluralParse, NodeBuilderReleasesItsOperandsWhenOneIsMissing) {
  const int64_t before = tolk::fault::live_blocks();
  plural_expr *n = tolk::plural_make_node(0, PLURAL_N, nullptr);
  plural_expr *one = tolk::plural_make_node(0, PLURAL_CONST, nullptr);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(one, nullptr);
  plural_expr *const operands[3] = {n, nullptr, one};
  EXPECT_EQ(tolk::plural_make_node(3, PLURAL_COND, operands), nullptr);
  EXPECT_EQ(tolk::fault::live_blocks(), before);

  // And when the node itself cannot be allocated.
  n = tolk::plural_make_node(0, PLURAL_N, nullptr);
  one = tolk::plural_make_node(0, PLURAL_CONST, nullptr);
  tolk::fault::fail_at(1, false);
  EXPECT_EQ(tolk::plural_make_binary(PLURAL_ADD, n, one), nullptr);
  tolk::fault::reset();
  EXPECT_EQ(tolk::fault::live_blocks(), before);
}

}  // namespace
