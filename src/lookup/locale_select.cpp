// STUB: replaced by the locale-selection work.
#include "lookup/lookup.h"
namespace tolk {
const char *category_name_of(int32_t) { return "LC_XXX"; }
const char *locale_value_for_category(int32_t, const char *) { return "C"; }
char *select_plural_form(const catalog_file *, uint32_t, char *t, size_t) { return t; }
}
