// STUB: replaced by the plural-evaluation work.
#include "plural/plural.h"
namespace tolk {
uint32_t plural_evaluate(const plural_expr *, uint32_t n) { return n != 1; }
const plural_expr *plural_default_rule() { return nullptr; }
}
extern "C" void gettext_free_exp__(plural_expr *) {}
