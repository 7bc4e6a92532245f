// The category's name and the locale list for a translation call, read
// afresh from the environment at every call (no state is kept, so a change
// of the environment takes effect at the next call).
#include <cstring>
#include <string>

#include "lookup/lookup.h"
#include "platform/platform.h"

namespace tolk {
const char *category_name_of(int32_t category) {
  size_t length;
  return category_name_of(category, &length);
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
