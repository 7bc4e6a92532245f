// Plural rule parser and evaluator.  Each input is a rule text.  Checks:
//  - the parse ends with 0, 1 or 2 and, whatever the result, leaves no
//    allocation behind once the tree (on 0) is released;
//  - on inputs too short to reach the depth limit, the result and the tree
//    agree with a plain recursive-descent parser of the same grammar, and
//    the evaluator agrees with a plain recursive evaluator over that tree;
//  - with an allocation failing part way, the parse still ends with a
//    valid result and leaks nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#define TOLK_NO_STANDARD_NAMES
#include "common/alloc.h"
#include "plural/plural.h"
#include "tolk.h"

namespace {

// The reference: recursive descent, one function per precedence level.
struct Node {
  int kind;  // PLURAL_* code
  uint32_t number = 0;
  std::unique_ptr<Node> a, b, c;
};
using NodePtr = std::unique_ptr<Node>;

class Reference {
 public:
  explicit Reference(const char *text) : p_(text) {}

  // NULL when the rule does not parse.
  NodePtr parse() {
    NodePtr e = conditional();
    if (!e) return nullptr;
    skip();
    if (*p_ != '\0' && *p_ != ';' && *p_ != '\n') return nullptr;
    return e;
  }

 private:
  void skip() {
    while (*p_ == ' ' || *p_ == '\t') ++p_;
  }
  bool eat(const char *s) {
    skip();
    size_t n = std::strlen(s);
    if (std::strncmp(p_, s, n) != 0) return false;
    p_ += n;
    return true;
  }
  static NodePtr make(int kind, NodePtr a, NodePtr b = nullptr, NodePtr c = nullptr) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->a = std::move(a);
    n->b = std::move(b);
    n->c = std::move(c);
    return n;
  }

  NodePtr conditional() {
    NodePtr cond = level(0);
    if (!cond) return nullptr;
    if (!eat("?")) return cond;
    NodePtr yes = conditional();
    if (!yes || !eat(":")) return nullptr;
    NodePtr no = conditional();
    if (!no) return nullptr;
    return make(PLURAL_COND, std::move(cond), std::move(yes), std::move(no));
  }

  // Binary levels, loosest first; "!=" must not be read as "!" and "<" must
  // not swallow the "<" of "<=".
  struct Op {
    const char *text;
    int kind;
  };
  NodePtr level(int depth) {
    static const Op kLevels[6][4] = {
        {{"||", PLURAL_OR}},
        {{"&&", PLURAL_AND}},
        {{"==", PLURAL_EQ}, {"!=", PLURAL_NE}},
        {{"<=", PLURAL_LE}, {">=", PLURAL_GE}, {"<", PLURAL_LT}, {">", PLURAL_GT}},
        {{"+", PLURAL_ADD}, {"-", PLURAL_SUB}},
        {{"*", PLURAL_MUL}, {"/", PLURAL_DIV}, {"%", PLURAL_MOD}},
    };
    if (depth == 6) return unary();
    NodePtr left = level(depth + 1);
    while (left) {
      int kind = -1;
      for (const Op &op : kLevels[depth])
        if (op.text && eat(op.text)) {
          kind = op.kind;
          break;
        }
      if (kind < 0) return left;
      NodePtr right = level(depth + 1);
      if (!right) return nullptr;
      left = make(kind, std::move(left), std::move(right));
    }
    return nullptr;
  }

  NodePtr unary() {
    skip();
    if (p_[0] == '!' && p_[1] != '=') {
      ++p_;
      NodePtr e = unary();
      return e ? make(PLURAL_NOT, std::move(e)) : nullptr;
    }
    if (*p_ == 'n') {
      ++p_;
      return make(PLURAL_N, nullptr);
    }
    if (*p_ >= '0' && *p_ <= '9') {
      uint32_t v = 0;
      while (*p_ >= '0' && *p_ <= '9') v = v * 10 + static_cast<uint32_t>(*p_++ - '0');
      NodePtr e = make(PLURAL_CONST, nullptr);
      e->number = v;
      return e;
    }
    if (*p_ == '(') {
      ++p_;
      NodePtr e = conditional();
      if (!e || !eat(")")) return nullptr;
      return e;
    }
    return nullptr;
  }

  const char *p_;
};

bool same_tree(const plural_expr *x, const Node *r) {
  if (static_cast<int>(x->op) != r->kind) return false;
  switch (r->kind) {
    case PLURAL_N: return x->arity == 0;
    case PLURAL_CONST: return x->arity == 0 && x->u.number == r->number;
    case PLURAL_NOT: return x->arity == 1 && same_tree(x->u.operands[0], r->a.get());
    case PLURAL_COND:
      return x->arity == 3 && same_tree(x->u.operands[0], r->a.get()) &&
             same_tree(x->u.operands[1], r->b.get()) && same_tree(x->u.operands[2], r->c.get());
    default:
      return x->arity == 2 && same_tree(x->u.operands[0], r->a.get()) &&
             same_tree(x->u.operands[1], r->b.get());
  }
}

uint32_t reference_value(const Node *r, uint32_t n) {
  auto v = [n](const std::unique_ptr<Node> &x) { return reference_value(x.get(), n); };
  switch (r->kind) {
    case PLURAL_N: return n;
    case PLURAL_CONST: return r->number;
    case PLURAL_NOT: return v(r->a) == 0;
    case PLURAL_MUL: return v(r->a) * v(r->b);
    case PLURAL_DIV: { uint32_t d = v(r->b); return d ? v(r->a) / d : 0; }
    case PLURAL_MOD: { uint32_t d = v(r->b); return d ? v(r->a) % d : 0; }
    case PLURAL_ADD: return v(r->a) + v(r->b);
    case PLURAL_SUB: return v(r->a) - v(r->b);
    case PLURAL_LT: return v(r->a) < v(r->b);
    case PLURAL_GT: return v(r->a) > v(r->b);
    case PLURAL_LE: return v(r->a) <= v(r->b);
    case PLURAL_GE: return v(r->a) >= v(r->b);
    case PLURAL_EQ: return v(r->a) == v(r->b);
    case PLURAL_NE: return v(r->a) != v(r->b);
    case PLURAL_AND: return v(r->a) && v(r->b);
    case PLURAL_OR: return v(r->a) || v(r->b);
    default: return v(r->a) ? v(r->b) : v(r->c);
  }
}

constexpr uint32_t kCounts[] = {0, 1, 2, 3, 5, 11, 21, 101, 1000001, 4294967295u};
// Short enough that no parse can need 10000 stack entries, and that the
// reference's recursion (several frames per nesting level, large ones
// under the sanitizers) stays well inside the machine stack.
constexpr size_t kReferenceLimit = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);  // NUL-terminated
  const int64_t before = tolk::fault::live_blocks();

  plural_parse_context ctx{text.c_str(), nullptr};
  int32_t result = gettextparse__(&ctx);
  if (result < 0 || result > 2) __builtin_trap();
  if (result != 0 && ctx.tree != nullptr) __builtin_trap();  // written trees are released

  if (size <= kReferenceLimit) {
    Reference reference(text.c_str());
    NodePtr expected = reference.parse();
    if ((result == 0) != (expected != nullptr)) __builtin_trap();
    if (result == 0) {
      if (!same_tree(ctx.tree, expected.get())) __builtin_trap();
      for (uint32_t n : kCounts)
        if (tolk::plural_evaluate(ctx.tree, n) != reference_value(expected.get(), n))
          __builtin_trap();
    }
  } else if (result == 0) {
    for (uint32_t n : kCounts) (void)tolk::plural_evaluate(ctx.tree, n);
  }
  if (result == 0) gettext_free_exp__(ctx.tree);
  if (tolk::fault::live_blocks() != before) __builtin_trap();

  // Again with one allocation (or all from one on) failing.
  if (size > 0) {
    plural_parse_context again{text.c_str(), nullptr};
    tolk::fault::fail_at(1 + data[0] % 32, (data[size - 1] & 1) != 0);
    int32_t r = gettextparse__(&again);
    bool fired = tolk::fault::fired();
    tolk::fault::reset();
    if (r < 0 || r > 2) __builtin_trap();
    if (!fired && r != result) __builtin_trap();
    if (fired && r == 0) __builtin_trap();  // a refused allocation never parses
    if (r == 0) gettext_free_exp__(again.tree);
    if (tolk::fault::live_blocks() != before) __builtin_trap();
  }
  return 0;
}
