// The lookup driver behind every translation call, and its pieces: locale
// selection and the choice of a plural form.
#ifndef TOLK_LOOKUP_LOOKUP_H
#define TOLK_LOOKUP_LOOKUP_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "tolk.h"  // the catalog_file record

namespace tolk {

// The translation of MESSAGE in DOMAIN (NULL: the default domain) for
// CATEGORY; with PLURAL non-zero the form COUNT chooses, PLURAL_MESSAGE
// being the untranslated plural.  MESSAGE itself (or PLURAL_MESSAGE) when
// there is no translation; NULL only for a NULL MESSAGE.  Leaves errno as
// it found it.
char *translate(const char *domain, const char *message, const char *plural_message,
                int32_t plural, uint32_t count, int32_t category);

// "LC_MESSAGES" for 1729 and so on; "LC_XXX" for unknown numbers.
const char *category_name_of(int32_t category);
// The same with the name's length.
const char *category_name_of(int32_t category, size_t *length);

// The locale list for a category: LANGUAGE, LC_ALL, the category variable
// NAME or LANG, read in place in the environment; "C" when none is set.
// Never NULL or empty.  *SOURCE becomes "LANGUAGE", "LC_ALL", NAME, "LANG"
// or "default" (none set), for the lookup driver's report and for
// `tolk explain`.
const char *locale_value_source(int32_t category, const char *name,
                                const char **source);

// The same from the variables of one call, read in one pass (ENV.category
// is the variable named NAME).
const char *locale_value_of(const platform::CallEnvironment &env, const char *name,
                            const char **source);

// locale_value_source() without the source.  A test hook.
const char *TEST_locale_value_for_category(int32_t category, const char *name);

// The form of TRANSLATION (LENGTH bytes with its final NUL) that NODE's
// catalog's plural rule chooses for COUNT.
char *select_plural_form(const catalog_file *node, uint32_t count,
                         char *translation, size_t length);

// Whether this process runs with other real than effective ids: 0 until
// the first translation call determines it, then 1 (privileged) or -1.
// Tests may set it before the first call.
extern int32_t secure_mode;

}  // namespace tolk

#endif  // TOLK_LOOKUP_LOOKUP_H
