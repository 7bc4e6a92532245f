// The lookup driver behind every translation call, and its pieces: locale
// selection and the choice of a plural form.
#ifndef TOLK_LOOKUP_LOOKUP_H
#define TOLK_LOOKUP_LOOKUP_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tolk.h"  // the catalog_file record

namespace tolk {

// The translation of MESSAGE in DOMAIN (NULL: the default domain) for
// CATEGORY; with PLURAL non-zero the form COUNT chooses, PLURAL_MESSAGE
// being the untranslated plural.  MESSAGE itself (or PLURAL_MESSAGE) when
// there is no translation; NULL only for a NULL MESSAGE.  Leaves errno as
// it found it.  In the thread-safe build it takes the call lock itself.
char *translate(const char *domain, const char *message, const char *plural_message,
                int32_t plural, uint32_t count, int32_t category);

// "LC_MESSAGES" for 1729 and so on; "LC_XXX" for unknown numbers.
const char *category_name_of(int32_t category);

// The locale list for a category: LANGUAGE, LC_ALL, the category variable
// NAME or LANG, read in place in the environment; "C" when none is set.
// Never NULL or empty.  *SOURCE becomes "LANGUAGE", "LC_ALL", NAME, "LANG"
// or "default" (none set), for the lookup driver's report and for
// `tolk explain`.
const char *locale_value_source(int32_t category, const char *name,
                                const char **source);

// locale_value_source() without the source.  A test hook.
const char *TEST_locale_value_for_category(int32_t category, const char *name);

// Inline: every translation call asks for both.
namespace lookup_detail {

struct CategoryName {
  int32_t number;
  const char *name;
  size_t length;
};

// The messages category first: nearly every call asks for it.
constexpr CategoryName kCategoryNames[] = {
    {TOLK_LC_MESSAGES, "LC_MESSAGES", 11}, {TOLK_LC_ALL, "LC_ALL", 6},
    {TOLK_LC_COLLATE, "LC_COLLATE", 10},   {TOLK_LC_CTYPE, "LC_CTYPE", 8},
    {TOLK_LC_MONETARY, "LC_MONETARY", 11}, {TOLK_LC_NUMERIC, "LC_NUMERIC", 10},
    {TOLK_LC_TIME, "LC_TIME", 7},
};
constexpr CategoryName kUnknownCategory = {0, "LC_XXX", 6};

constexpr bool lengths_match() {
  for (const CategoryName &c : kCategoryNames)
    if (std::char_traits<char>::length(c.name) != c.length) return false;
  return std::char_traits<char>::length(kUnknownCategory.name) == kUnknownCategory.length;
}
static_assert(lengths_match());

// A variable set to the empty string counts as not set.
inline const char *setting(const char *value) {
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace lookup_detail

// The same with the name's length.
inline const char *category_name_of(int32_t category, size_t *length) {
  for (const lookup_detail::CategoryName &c : lookup_detail::kCategoryNames) {
    if (c.number == category) {
      *length = c.length;
      return c.name;
    }
  }
  *length = lookup_detail::kUnknownCategory.length;
  return lookup_detail::kUnknownCategory.name;
}

// The locale list from the variables of one call, read in one pass
// (ENV.category is the variable named NAME).
inline const char *locale_value_of(const platform::CallEnvironment &env, const char *name,
                                   const char **source) {
  const char *language = lookup_detail::setting(env.language);
  const char *from = "LC_ALL";
  const char *locale = lookup_detail::setting(env.lc_all);
  if (locale == nullptr && (locale = lookup_detail::setting(env.category)) != nullptr) from = name;
  if (locale == nullptr && (locale = lookup_detail::setting(env.lang)) != nullptr) from = "LANG";
  if (locale == nullptr) {
    // Without a locale the language list is not consulted.
    *source = "default";
    return "C";
  }
  // LANGUAGE overrides only a locale other than "C".
  if (language == nullptr || (locale[0] == 'C' && locale[1] == '\0')) {
    *source = from;
    return locale;
  }
  *source = "LANGUAGE";
  return language;
}

// The form of TRANSLATION (LENGTH bytes with its final NUL) that NODE's
// catalog's plural rule chooses for COUNT.
char *select_plural_form(const catalog_file *node, uint32_t count,
                         char *translation, size_t length);

// Test hook: empties every cache of the translation call (the memo of
// resolutions and the table of recent results), releasing their storage,
// and turns them on or off, for tests that compare answers with and
// without them.
void TEST_reset_caches(bool enabled);

// Whether this process runs with other real than effective ids: 0 until
// the first translation call determines it, then 1 (privileged) or -1.
// Tests may set it before the first call.
extern int32_t secure_mode;

}  // namespace tolk

#endif  // TOLK_LOOKUP_LOOKUP_H
