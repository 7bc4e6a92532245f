// The pieces of the plural rule parser (plural_parse() in plural/plural.h): the
// tokenizer and the node builders, exposed for tests.
#ifndef TOLK_PLURAL_PARSE_H
#define TOLK_PLURAL_PARSE_H

#include <cstdint>

#include "tolk.h"

namespace tolk {

enum class PluralToken : uint8_t {
  kEnd,             // NUL, ";" or line feed; not consumed
  kNumber,          // value: the number modulo 2^32
  kN,               // the variable n
  kOpen,            // (
  kClose,           // )
  kQuestion,        // ?
  kColon,           // :
  kNot,             // !
  kAnd,             // &&
  kOr,              // ||
  kEquality,        // value: PLURAL_EQ or PLURAL_NE
  kRelational,      // value: PLURAL_LT, PLURAL_GT, PLURAL_LE or PLURAL_GE
  kAdditive,        // value: PLURAL_ADD or PLURAL_SUB
  kMultiplicative,  // value: PLURAL_MUL, PLURAL_DIV or PLURAL_MOD
  kInvalid,         // any other byte, a lone =, & or |
};

// Reads the next token at context->cursor and moves the cursor past it (not
// past the end of the rule).  Only space and tab are skipped.  VALUE
// receives the number or operation code of the tokens that carry one.
PluralToken plural_next_token(uint32_t *value, plural_parse_context *context);

// A new node of ARITY (0 to 3) operands taken from OPERANDS.  When one of
// them is NULL (a sub-tree that could not be built) or the node cannot be
// allocated, every given operand is released and NULL comes back: a failed
// allocation propagates up as a NULL sub-tree.  A number node's value is
// set by the caller.  The node belongs to the caller (plural_free()).
plural_expr *plural_make_node(int arity, uint32_t op, plural_expr *const *operands);
plural_expr *plural_make_binary(uint32_t op, plural_expr *left, plural_expr *right);

// Called with "parse error" or "parser stack overflow"; deliberately does
// nothing (the library reports nothing beyond the parser's result).
void plural_parse_error(const char *text);

}  // namespace tolk

#endif  // TOLK_PLURAL_PARSE_H
