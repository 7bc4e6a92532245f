// The plural rule parser: a tokenizer and a shift-reduce parser for the
// rule grammar, by rising precedence:
//   a ? b : c (right)   ||   &&   == !=   < > <= >=   + -   * / %   ! (prefix)
// with n, decimal numbers and parentheses as primaries.
//
// The parser keeps the stack an LALR(1) parser for this grammar keeps: one
// entry for the start and one per grammar symbol of the viable prefix, with
// the same shifts and reductions, and it finds every error before shifting
// the token that causes it.  So the stack reaches the same depth on every
// input, and the depth limit (no entry may take the last of 10000 slots)
// gives the same results: n inside 9996 pairs of parentheses parses, inside
// 9997 it does not.  The stack starts in this frame with room for 200
// entries and doubles into heap storage that is released before returning;
// the only allocations kept are the tree's nodes.
//
// A rule longer than kPluralRuleMaxLength is refused before the parse
// starts: its tree would grow with it.
//
// Sub-trees are built as their expressions are reduced.  When the parse
// fails, every sub-tree still on the stack is released, so a failed parse
// leaves nothing behind.
#include "plural/parse.h"
#include "plural/plural.h"

#include <algorithm>
#include <cstring>

#include "common/alloc.h"
#include "plural/stack.h"

namespace tolk {

PluralToken plural_next_token(uint32_t *value, plural_parse_context *context) {
  const char *p = context->cursor;
  while (*p == ' ' || *p == '\t') ++p;
  context->cursor = p;
  const char c = *p;
  if (c == '\0' || c == ';' || c == '\n') return PluralToken::kEnd;
  ++p;
  // Takes the second byte of a two-byte operator when it is SECOND.
  auto followed_by = [&p](char second) {
    if (*p != second) return false;
    ++p;
    return true;
  };
  PluralToken token = PluralToken::kInvalid;
  switch (c) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      uint32_t number = static_cast<uint32_t>(c - '0');
      while (*p >= '0' && *p <= '9') number = number * 10 + static_cast<uint32_t>(*p++ - '0');
      *value = number;
      token = PluralToken::kNumber;
      break;
    }
    case 'n': token = PluralToken::kN; break;
    case '(': token = PluralToken::kOpen; break;
    case ')': token = PluralToken::kClose; break;
    case '?': token = PluralToken::kQuestion; break;
    case ':': token = PluralToken::kColon; break;
    case '!':
      if (followed_by('=')) {
        *value = PLURAL_NE;
        token = PluralToken::kEquality;
      } else {
        token = PluralToken::kNot;
      }
      break;
    case '=':
      if (followed_by('=')) {
        *value = PLURAL_EQ;
        token = PluralToken::kEquality;
      }
      break;
    case '&':
      if (followed_by('&')) token = PluralToken::kAnd;
      break;
    case '|':
      if (followed_by('|')) token = PluralToken::kOr;
      break;
    case '<':
      *value = followed_by('=') ? PLURAL_LE : PLURAL_LT;
      token = PluralToken::kRelational;
      break;
    case '>':
      *value = followed_by('=') ? PLURAL_GE : PLURAL_GT;
      token = PluralToken::kRelational;
      break;
    case '*': *value = PLURAL_MUL; token = PluralToken::kMultiplicative; break;
    case '/': *value = PLURAL_DIV; token = PluralToken::kMultiplicative; break;
    case '%': *value = PLURAL_MOD; token = PluralToken::kMultiplicative; break;
    case '+': *value = PLURAL_ADD; token = PluralToken::kAdditive; break;
    case '-': *value = PLURAL_SUB; token = PluralToken::kAdditive; break;
    default: break;
  }
  context->cursor = p;
  return token;
}

plural_expr *plural_make_node(int arity, uint32_t op, plural_expr *const *operands) {
  bool complete = true;
  for (int i = 0; i < arity; ++i) complete = complete && operands[i] != nullptr;
  auto *node = complete ? static_cast<plural_expr *>(mem::alloc(sizeof(plural_expr))) : nullptr;
  if (node == nullptr) {
    for (int i = 0; i < arity; ++i) plural_free(operands[i]);
    return nullptr;
  }
  std::memset(node, 0, sizeof *node);
  node->arity = arity;
  node->op = op;
  for (int i = 0; i < arity; ++i) node->u.operands[i] = operands[i];
  return node;
}

plural_expr *plural_make_binary(uint32_t op, plural_expr *left, plural_expr *right) {
  plural_expr *const operands[2] = {left, right};
  return plural_make_node(2, op, operands);
}

void plural_parse_error(const char *) {}

namespace {

// Grammar symbols held on the stack.  The binary operators come in order of
// rising precedence.
enum Symbol : uint8_t {
  kStart, kExp, kOpen, kClose, kNot, kQuestion, kColon, kVariable, kNumber,
  kOr, kAnd, kEquality, kRelational, kAdditive, kMultiplicative,
};

bool is_binary(Symbol s) { return s >= kOr; }

Symbol symbol_of(PluralToken t) {
  switch (t) {
    case PluralToken::kNumber: return kNumber;
    case PluralToken::kN: return kVariable;
    case PluralToken::kOpen: return kOpen;
    case PluralToken::kClose: return kClose;
    case PluralToken::kQuestion: return kQuestion;
    case PluralToken::kColon: return kColon;
    case PluralToken::kNot: return kNot;
    case PluralToken::kAnd: return kAnd;
    case PluralToken::kOr: return kOr;
    case PluralToken::kEquality: return kEquality;
    case PluralToken::kRelational: return kRelational;
    case PluralToken::kAdditive: return kAdditive;
    case PluralToken::kMultiplicative: return kMultiplicative;
    default: return kStart;  // end of rule or invalid: never shifted
  }
}

uint32_t binary_op(Symbol s, uint32_t token_value) {
  if (s == kOr) return PLURAL_OR;
  if (s == kAnd) return PLURAL_AND;
  return token_value;
}

struct Entry {
  plural_expr *tree;  // the sub-tree of an expression (NULL if not built)
  uint32_t value;     // a number, or the operation code of an operator
  Symbol symbol;
};

class ParseStack {
 public:
  static constexpr size_t kInitial = 200;
  static constexpr size_t kMaximum = 10000;

  ParseStack() = default;
  ParseStack(const ParseStack &) = delete;
  ParseStack &operator=(const ParseStack &) = delete;
  // Whatever is still on the stack belongs to a parse that failed.
  ~ParseStack() {
    for (size_t i = 0; i < entries_.depth(); ++i)
      if (entries_[i].symbol == kExp) plural_free(entries_[i].tree);
  }

  // False when the entry just pushed takes the last slot and the stack
  // cannot grow: it is at its limit, or no storage could be had.
  bool push(Entry e) {
    entries_.put(e);
    if (entries_.depth() < entries_.capacity()) return true;
    if (entries_.capacity() >= kMaximum) return false;
    return entries_.grow_to(std::min(entries_.capacity() * 2, kMaximum));
  }

  // The entry DOWN places below the top.
  Entry &at(size_t down) { return entries_.at(down); }
  void pop(size_t count) { entries_.pop(count); }

 private:
  InlineStack<Entry, kInitial> entries_;
};

enum Result : int32_t { kParsed = 0, kSyntaxError = 1, kStackExhausted = 2 };

class Parser {
 public:
  explicit Parser(plural_parse_context *context) : context_(context) {}

  int32_t run() {
    if (!stack_.push({nullptr, 0, kStart})) return overflow();
    advance();
    for (;;) {
      if (stack_.at(0).symbol != kExp) {
        // An operand must come: shift it (n and numbers reduce at once).
        switch (token_) {
          case PluralToken::kN:
          case PluralToken::kNumber:
            if (!shift()) return overflow();
            if (!reduce_primary()) return overflow();
            break;
          case PluralToken::kOpen:
          case PluralToken::kNot:
            if (!shift()) return overflow();
            break;
          default:
            return syntax_error();
        }
        advance();
        continue;
      }

      // An expression is on top; what lies below it and the next token
      // decide between shifting and reducing.
      const Symbol below = stack_.at(1).symbol;
      const Symbol next = symbol_of(token_);
      // Any binary operator, and ? (right-associative), continue the last
      // operand of ?: and any operand of ( or the start.
      const bool continues = is_binary(next) || next == kQuestion;
      if (below == kNot) {
        if (!reduce(1, PLURAL_NOT)) return overflow();
      } else if (is_binary(below)) {
        if (is_binary(next) && next > below) {
          if (!shift()) return overflow();
          advance();
        } else if (!reduce(2, stack_.at(1).value)) {
          return overflow();
        }
      } else if (below == kColon) {
        if (continues) {
          if (!shift()) return overflow();
          advance();
        } else if (!reduce(3, PLURAL_COND)) {
          return overflow();
        }
      } else if (below == kQuestion) {
        if (!continues && next != kColon) return syntax_error();
        if (!shift()) return overflow();
        advance();
      } else if (below == kOpen) {
        if (!continues && next != kClose) return syntax_error();
        if (!shift()) return overflow();
        if (next == kClose && !reduce_parentheses()) return overflow();
        advance();
      } else if (continues) {  // below the start
        if (!shift()) return overflow();
        advance();
      } else {
        return accept();
      }
    }
  }

 private:
  void advance() { token_ = plural_next_token(&token_value_, context_); }

  bool shift() {
    Symbol s = symbol_of(token_);
    return stack_.push({nullptr, is_binary(s) ? binary_op(s, token_value_) : token_value_, s});
  }

  // Replaces COUNT entries by an expression holding TREE.
  bool replace(size_t count, plural_expr *tree) {
    stack_.pop(count);
    return stack_.push({tree, 0, kExp});
  }

  bool reduce_primary() {
    const Entry &e = stack_.at(0);
    const bool is_number = e.symbol == kNumber;
    plural_expr *leaf = plural_make_node(0, is_number ? PLURAL_CONST : PLURAL_N, nullptr);
    if (leaf != nullptr && is_number) leaf->u.number = e.value;
    return replace(1, leaf);
  }

  // Reduces ! a (ARITY 1), a OP b (2) or a ? b : c (3) with operation OP.
  bool reduce(int arity, uint32_t op) {
    plural_expr *operands[3] = {};
    // Operands sit at every other entry, the last on top.
    for (int i = 0; i < arity; ++i) operands[i] = stack_.at(2 * (arity - 1 - i)).tree;
    plural_expr *tree = plural_make_node(arity, op, operands);
    return replace(arity == 1 ? 2 : 2 * arity - 1, tree);
  }

  bool reduce_parentheses() { return replace(3, stack_.at(1).tree); }

  int32_t accept() {
    plural_expr *tree = stack_.at(0).tree;
    stack_.pop(1);
    if (tree == nullptr) return kSyntaxError;  // a node could not be made
    context_->tree = tree;
    if (token_ == PluralToken::kEnd) return kParsed;
    // Something follows a complete expression.  The tree is no result:
    // release it rather than leave the caller a pointer to keep or free.
    plural_parse_error("parse error");
    plural_free(tree);
    context_->tree = nullptr;
    return kSyntaxError;
  }

  int32_t syntax_error() {
    plural_parse_error("parse error");
    return kSyntaxError;
  }

  int32_t overflow() {
    plural_parse_error("parser stack overflow");
    return kStackExhausted;
  }

  plural_parse_context *context_;
  ParseStack stack_;
  PluralToken token_ = PluralToken::kEnd;
  uint32_t token_value_ = 0;
};

}  // namespace

namespace {

// Whether the rule at TEXT is longer than the parser takes.  Only its
// first kPluralRuleMaxLength + 1 bytes are looked at: a rule of megabytes
// costs no more than one that fits.
bool longer_than_allowed(const char *text) {
  for (size_t i = 0; i <= kPluralRuleMaxLength; ++i) {
    const char c = text[i];
    if (c == '\0' || c == ';' || c == '\n') return false;
  }
  return true;
}

}  // namespace

int32_t plural_parse(plural_parse_context *context) {
  if (context == nullptr || context->cursor == nullptr) return 1;
  if (longer_than_allowed(context->cursor)) {
    plural_parse_error("parse error");
    return 1;
  }
  Parser parser(context);
  return parser.run();
}

}  // namespace tolk
