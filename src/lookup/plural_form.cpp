// Choice of one plural form of a translation found by the lookup driver.
#include <cstring>

#include "lookup/lookup.h"
#include "plural/plural.h"

namespace tolk {

char *select_plural_form(const catalog_file *node, uint32_t count,
                         char *translation, size_t length) {
  const domain_catalog *catalog = node->catalog;
  // A translation is only ever found in a loaded catalog; without one there
  // is no rule to ask, and the first form is the answer.
  if (catalog == nullptr) return translation;
  uint32_t index = plural_evaluate(catalog->plural_rule, count);
  if (index >= catalog->plural_count) index = 0;

  // Forms are NUL-terminated and back to back.  Every step stays inside
  // LENGTH bytes, so a translation with fewer forms than the rule counts
  // (or without its final NUL) yields its first form instead of a read past
  // its end.
  char *const end = translation + length;
  char *form = translation;
  for (uint32_t i = 0; i < index; ++i) {
    char *nul = static_cast<char *>(std::memchr(form, '\0', end - form));
    if (nul == nullptr || nul + 1 >= end) return translation;
    form = nul + 1;
  }
  return form;
}

}  // namespace tolk
