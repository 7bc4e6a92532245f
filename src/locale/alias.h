// The locale alias table read from "locale.alias".
#ifndef TOLK_LOCALE_ALIAS_H
#define TOLK_LOCALE_ALIAS_H

#include <cstddef>

namespace tolk {

struct locale_alias {
  const char *alias_name;
  const char *locale_name;
};

// Case-insensitive order of two entries' alias names.
int compare_alias_names(const void *first, const void *second);

// Reads DIRECTORY (LENGTH bytes, not NUL-terminated)/locale.alias into the
// table; returns the number of entries added.
size_t load_alias_file(const char *directory, size_t length);

// Makes room for more entries: 0, or -1 when memory ran out.
int grow_alias_table();

// Introspection for tests and tools.
size_t alias_table_size();

}  // namespace tolk

#endif  // TOLK_LOCALE_ALIAS_H
