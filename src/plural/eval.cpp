// Evaluation and release of plural rule trees, and the constant default rule.
//
// Rules come from catalog headers, that is from outside the program, and the
// parser bounds only nesting that occupies its own stack: "n+n+...+n" with
// 300000 terms is a tree whose left spine is 300000 nodes deep.  So neither
// evaluation nor release recurses on the machine stack.
//
// Evaluation walks the tree on an explicit stack of frames (and allocates
// nothing for any tree a real rule makes):
//  - Tail steps take no frame: the chosen branch of a conditional, the right
//    operand of && and || and the operand of ! continue in place, with a
//    pending transform of the result (as is, to 0/1, or logical not).
//  - Descents into first operands are recorded as runs: one frame stands for
//    a chain of nodes, each waiting for the value of its first operand.  When
//    the chain unwinds, its nodes are found again by walking down from the
//    top of the run, cutting the run into pieces each time, so a spine of L
//    nodes takes O(log L) frames and O(L log L) steps.
//  - Only a second operand whose first operand's value must be kept takes a
//    frame of its own.  Deep nesting of those needs parentheses, which the
//    parser bounds; a rule needs more frames than the fixed buffer holds only
//    with dozens of levels of nested parentheses.  Then the frames continue
//    in heap storage released before returning (if the heap refuses, the
//    value is 0, the first form).
//
// Release takes the tree apart by pointer reversal: it owns the nodes, so it
// may overwrite them on the way down and needs no stack at all.
#include "common/alloc.h"
#include "plural/plural.h"
#include "plural/stack.h"

namespace tolk {
namespace {

// The default rule n != 1: three nodes in read-only storage, shared by every
// catalog that uses it and never released.
constexpr plural_expr kDefaultRule[3] = {
    {2, PLURAL_NE,
     {.operands = {const_cast<plural_expr *>(&kDefaultRule[1]),
                   const_cast<plural_expr *>(&kDefaultRule[2]), nullptr}}},
    {0, PLURAL_N, {.number = 0}},
    {0, PLURAL_CONST, {.number = 1}},
};

bool is_default_rule_node(const plural_expr *node) {
  for (const plural_expr &d : kDefaultRule)
    if (node == &d) return true;
  return false;
}

// What is still to be done to a value before it is handed up.
enum Post : uint8_t { kAsIs, kTruth, kNegate };

uint32_t apply(uint8_t post, uint32_t v) {
  switch (post) {
    case kTruth: return v != 0;
    case kNegate: return v == 0;
    default: return v;
  }
}

// OUTER applied after INNER.
uint8_t compose(uint8_t outer, uint8_t inner) {
  if (inner == kAsIs) return outer;
  if (inner == kTruth) return outer == kAsIs ? static_cast<uint8_t>(kTruth) : outer;
  return outer == kNegate ? kTruth : kNegate;  // inner negates
}

bool is_leaf(const plural_expr *x) {
  return x == nullptr || x->arity < 1 || x->arity > 3;
}

uint32_t leaf_value(const plural_expr *x, uint32_t n) {
  if (x == nullptr) return 0;
  return x->op == PLURAL_N ? n : x->u.number;
}

uint32_t combine(uint32_t op, uint32_t a, uint32_t b) {
  switch (op) {
    case PLURAL_MUL: return a * b;
    // Division and remainder by zero give 0: a rule must never fault.
    case PLURAL_DIV: return b == 0 ? 0 : a / b;
    case PLURAL_MOD: return b == 0 ? 0 : a % b;
    case PLURAL_ADD: return a + b;
    case PLURAL_SUB: return a - b;
    case PLURAL_LT: return a < b;
    case PLURAL_GT: return a > b;
    case PLURAL_LE: return a <= b;
    case PLURAL_GE: return a >= b;
    case PLURAL_EQ: return a == b;
    case PLURAL_NE: return a != b;
    default: return 0;  // no such binary operation
  }
}

enum FrameKind : uint8_t {
  kRun,    // node..: `word` nodes along first operands, each awaiting it
  kRight,  // node awaits its second operand; `word` is its first's value
};

struct Frame {
  const plural_expr *node;
  uint32_t word;
  uint8_t kind;
  uint8_t post;  // for a run: applies to its top node only
};

// Runs this short are walked directly instead of cut into pieces.
constexpr uint32_t kWalkLimit = 4;

const plural_expr *walk_first_operands(const plural_expr *x, uint32_t steps) {
  while (steps-- > 0) x = x->u.operands[0];
  return x;
}

class FrameStack {
 public:
  bool empty() const { return frames_.depth() == 0; }
  Frame &top() { return frames_.top(); }
  void pop() { frames_.pop(); }

  // False when the frames outgrow the fixed buffer and the heap refuses.
  bool push(const Frame &f) {
    if (frames_.depth() == frames_.capacity() && !frames_.grow_to(2 * frames_.capacity()))
      return false;
    frames_.put(f);
    return true;
  }

  // Takes the last node off the run on top, with the transform that applies
  // to its value.  A long run is first cut into pieces, one frame each, in
  // one walk down it, until the piece on top is short enough to walk; the
  // pieces below are cut again as they come to the top.  False when the
  // pieces needed storage that could not be had.
  bool take_from_run(const plural_expr **node, uint8_t *post) {
    while (top().word > kWalkLimit) {
      Frame &f = top();
      const uint32_t count = f.word;
      // Eight pieces while the frames have room, else halves: either way a
      // run of L nodes costs O(L log L) steps in all.
      uint32_t pieces = frames_.depth() + kPieces <= frames_.capacity() ? kPieces : 2;
      if (pieces > count) pieces = count;
      const uint32_t size = count / pieces;
      const plural_expr *x = f.node;
      f.word = size;  // F keeps the top piece; F is not used past here
      for (uint32_t i = 1; i < pieces; ++i) {
        x = walk_first_operands(x, size);
        const uint32_t piece = i + 1 < pieces ? size : count - i * size;
        if (!push({x, piece, kRun, kAsIs})) return false;
      }
    }
    Frame &f = top();
    *node = walk_first_operands(f.node, f.word - 1);
    *post = f.word == 1 ? f.post : static_cast<uint8_t>(kAsIs);
    if (--f.word == 0) pop();
    return true;
  }

 private:
  static constexpr uint32_t kPieces = 8;
  InlineStack<Frame, 64> frames_;
};

}  // namespace

uint32_t plural_evaluate(const plural_expr *rule, uint32_t n) {
  FrameStack stack;
  const plural_expr *x = rule;
  uint8_t post = kAsIs;
  // X is the first operand of the last node of the run on top, so that a
  // node of X's kind joins that run instead of taking a frame.
  bool extends_run = false;
  for (;;) {
    // Go down from X until its value is known.
    uint32_t v;
    for (;;) {
      if (is_leaf(x)) {
        v = apply(post, leaf_value(x, n));
        break;
      }
      if (x->arity == 1) {  // !
        post = compose(post, kNegate);
        x = x->u.operands[0];
        extends_run = false;
        continue;
      }
      if (extends_run && stack.top().word != UINT32_MAX) {
        ++stack.top().word;
      } else if (!stack.push({x, 1, kRun, post})) {
        return 0;
      }
      extends_run = true;
      post = kAsIs;
      x = x->u.operands[0];
    }

    // Hand V up until a node needs another operand evaluated.
    for (;;) {
      if (stack.empty()) return v;
      if (stack.top().kind == kRight) {
        const Frame &f = stack.top();
        v = apply(f.post, combine(f.node->op, f.word, v));
        stack.pop();
        continue;
      }
      const plural_expr *y;  // V is the value of Y's first operand
      uint8_t y_post;
      if (!stack.take_from_run(&y, &y_post)) return 0;
      if (y->arity == 3) {  // ?: goes on with the chosen branch
        x = y->u.operands[v != 0 ? 1 : 2];
        post = y_post;
        break;
      }
      if (y->op == PLURAL_AND || y->op == PLURAL_OR) {
        if ((v != 0) == (y->op == PLURAL_OR)) {  // decided by the left value
          v = apply(y_post, y->op == PLURAL_OR);
          continue;
        }
        x = y->u.operands[1];
        post = compose(y_post, kTruth);
        break;
      }
      const plural_expr *right = y->u.operands[1];
      if (is_leaf(right)) {
        v = apply(y_post, combine(y->op, v, leaf_value(right, n)));
        continue;
      }
      if (!stack.push({y, v, kRight, y_post})) return 0;
      x = right;
      post = kAsIs;
      break;
    }
    extends_run = false;
  }
}

const plural_expr *plural_default_rule() { return &kDefaultRule[0]; }

// Releases operand 2, 1, then 0 of each node before the node itself.  On the
// way down, the operand slot being released holds the way back up (the
// parent), and `op` counts the operands still to release.
void plural_free(plural_expr *node) {
  if (node == nullptr || is_default_rule_node(node)) return;
  auto operand_count = [](const plural_expr *x) {
    return x->arity >= 1 && x->arity <= 3 ? static_cast<uint32_t>(x->arity) : 0u;
  };
  plural_expr *parent = nullptr;
  plural_expr *x = node;
  x->op = operand_count(x);
  for (;;) {
    if (x->op > 0) {
      uint32_t i = --x->op;
      plural_expr *child = x->u.operands[i];
      if (child == nullptr || is_default_rule_node(child)) continue;
      x->u.operands[i] = parent;
      parent = x;
      x = child;
      x->op = operand_count(x);
      continue;
    }
    mem::release(x);
    if (parent == nullptr) return;
    x = parent;
    parent = x->u.operands[x->op];
  }
}

}  // namespace tolk
