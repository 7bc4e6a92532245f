// The category's name and the locale list for a translation call, read
// afresh from the environment at every call (no state is kept, so a change
// of the environment takes effect at the next call).
#include <cstring>

#include "lookup/lookup.h"
#include "platform/platform.h"

namespace tolk {
namespace {

struct CategoryName {
  int32_t number;
  const char *name;
};

// The messages category first: nearly every call asks for it.
constexpr CategoryName kCategoryNames[] = {
    {TOLK_LC_MESSAGES, "LC_MESSAGES"}, {TOLK_LC_ALL, "LC_ALL"},
    {TOLK_LC_COLLATE, "LC_COLLATE"},   {TOLK_LC_CTYPE, "LC_CTYPE"},
    {TOLK_LC_MONETARY, "LC_MONETARY"}, {TOLK_LC_NUMERIC, "LC_NUMERIC"},
    {TOLK_LC_TIME, "LC_TIME"},
};

// A variable set to the empty string counts as not set.
const char *setting(const char *variable) {
  const char *value = platform::environment(variable);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

const char *category_name_of(int32_t category) {
  for (const CategoryName &c : kCategoryNames)
    if (c.number == category) return c.name;
  return "LC_XXX";
}

const char *locale_value_source(int32_t /*category*/, const char *name,
                                const char **source) {
  const char *language = setting("LANGUAGE");
  const char *from = "LC_ALL";
  const char *locale = setting("LC_ALL");
  if (locale == nullptr && (locale = setting(name)) != nullptr) from = name;
  if (locale == nullptr && (locale = setting("LANG")) != nullptr) from = "LANG";
  if (locale == nullptr) {
    // Without a locale the language list is not consulted.
    *source = "default";
    return "C";
  }
  // LANGUAGE overrides only a locale other than "C".
  if (language == nullptr || std::strcmp(locale, "C") == 0) {
    *source = from;
    return locale;
  }
  *source = "LANGUAGE";
  return language;
}

const char *TEST_locale_value_for_category(int32_t category, const char *name) {
  const char *source;
  return locale_value_source(category, name, &source);
}

}  // namespace tolk
