// Plural rules: parsing a rule's text into a tree, evaluating it for a
// count, releasing it, and the constant default rule.
#ifndef TOLK_PLURAL_PLURAL_H
#define TOLK_PLURAL_PLURAL_H

#include <cstddef>
#include <cstdint>

#include "tolk.h"  // the plural_expr and plural_parse_context records

namespace tolk {

// Parses the rule at context->cursor: 0 on success (context->tree holds
// it, and belongs to the caller), 1 on a syntax error, exhausted memory or
// a rule longer than kPluralRuleMaxLength, 2 when nesting is too deep.
int32_t plural_parse(plural_parse_context *context);

// The longest rule the parser takes, in bytes before its end (";", line
// feed or NUL).  A rule's tree grows with its length, so a longer one is
// refused before anything is built, like a rule that does not parse.  Real
// rules take a few hundred bytes; the deepest nesting the parse stack
// allows, n inside 9996 pairs of parentheses, about 20 000.
constexpr size_t kPluralRuleMaxLength = 32768;

// Releases a parsed rule; NULL and the default rule do nothing.
void plural_free(plural_expr *node);

// The value of RULE for the count N, in unsigned 32-bit arithmetic.
// Division and remainder by zero give 0.  Uses no machine recursion.
uint32_t plural_evaluate(const plural_expr *rule, uint32_t n);

// The constant default rule n != 1, static and shared; it always comes with
// kDefaultPluralCount forms.
const plural_expr *plural_default_rule();
constexpr uint32_t kDefaultPluralCount = 2;

}  // namespace tolk

#endif  // TOLK_PLURAL_PLURAL_H
