// Plural rule evaluation and the constant default rule.
#ifndef TOLK_PLURAL_PLURAL_H
#define TOLK_PLURAL_PLURAL_H

#include <cstdint>

#include "tolk.h"

namespace tolk {

// The value of RULE for the count N, in unsigned 32-bit arithmetic.
// Division and remainder by zero give 0.  Uses no machine recursion.
uint32_t plural_evaluate(const plural_expr *rule, uint32_t n);

// The constant default rule n != 1, static and shared; it always comes with
// kDefaultPluralCount forms.
const plural_expr *plural_default_rule();
constexpr uint32_t kDefaultPluralCount = 2;

}  // namespace tolk

#endif  // TOLK_PLURAL_PLURAL_H
