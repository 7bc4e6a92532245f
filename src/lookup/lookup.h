// Locale selection and plural form choice for the lookup driver.
#ifndef TOLK_LOOKUP_LOOKUP_H
#define TOLK_LOOKUP_LOOKUP_H

#include <cstddef>
#include <cstdint>

#include "tolk.h"

namespace tolk {

// "LC_MESSAGES" for 1729 and so on; "LC_XXX" for unknown numbers.
const char *category_name_of(int32_t category);

// The locale list for a category: LANGUAGE, LC_ALL, the category variable
// or LANG, read in place in the environment; "C" when none is set.  Never
// NULL or empty.
const char *locale_value_for_category(int32_t category, const char *name);

// The form of TRANSLATION (LENGTH bytes with its final NUL) that NODE's
// catalog's plural rule chooses for COUNT.
char *select_plural_form(const catalog_file *node, uint32_t count,
                         char *translation, size_t length);

}  // namespace tolk

#endif  // TOLK_LOOKUP_LOOKUP_H
