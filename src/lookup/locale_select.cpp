// The category's name and the locale list for a translation call, read
// afresh from the environment at every call (no state is kept, so a change
// of the environment takes effect at the next call).
#include <cstring>
#include <string>

#include "lookup/lookup.h"
#include "platform/platform.h"

namespace tolk {
namespace {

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
const char *setting(const char *value) {
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

const char *category_name_of(int32_t category, size_t *length) {
  for (const CategoryName &c : kCategoryNames) {
    if (c.number == category) {
      *length = c.length;
      return c.name;
    }
  }
  *length = kUnknownCategory.length;
  return kUnknownCategory.name;
}

const char *category_name_of(int32_t category) {
  size_t length;
  return category_name_of(category, &length);
}

const char *locale_value_of(const platform::CallEnvironment &env, const char *name,
                            const char **source) {
  const char *language = setting(env.language);
  const char *from = "LC_ALL";
  const char *locale = setting(env.lc_all);
  if (locale == nullptr && (locale = setting(env.category)) != nullptr) from = name;
  if (locale == nullptr && (locale = setting(env.lang)) != nullptr) from = "LANG";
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

const char *locale_value_source(int32_t /*category*/, const char *name,
                                const char **source) {
  return locale_value_of(platform::read_call_environment(name), name, source);
}

const char *TEST_locale_value_for_category(int32_t category, const char *name) {
  const char *source;
  return locale_value_source(category, name, &source);
}

}  // namespace tolk
