// The locale alias table read from "locale.alias" (expand_alias() in
// locale/locale.h looks names up in it).
#ifndef TOLK_LOCALE_ALIAS_H
#define TOLK_LOCALE_ALIAS_H

#include <cstddef>

namespace tolk {

// One entry; both strings live in the table's string pool.
struct locale_alias {
  const char *alias_name;
  const char *locale_name;
};

// Order of two entries (locale_alias *) by alias name, ignoring the case of
// letters: the first name's byte minus the second's at the first difference
// or where the first name ends.  Serves for sorting and for bsearch.
int compare_alias_names(const void *first, const void *second);

// Reads DIRECTORY (LENGTH bytes, not NUL-terminated)/locale.alias into the
// table and sorts the table again when entries were added.  Returns the
// number of entries added: 0 when the file cannot be opened or holds none.
// Reading stops early, keeping what was added, when memory runs out.
// Reads the whole file every time it is called; expand_alias() reads each
// directory's file only once.  A test hook.
size_t TEST_load_alias_file(const char *directory, size_t length);

// Makes room for more entries (100, then twice as many): 0, or -1 when
// memory ran out (the table is unchanged then).
int grow_alias_table();

// Test hooks; the library never calls them.
// Entries in the table, and how many times an alias file was opened (or
// tried, when missing) since the process started or the table was last
// forgotten.
size_t TEST_alias_table_size();
size_t TEST_alias_file_reads();
// Empties the table and forgets which files were read, releasing all its
// storage.  For tests and fuzzers only: strings handed out before become
// invalid.
void TEST_forget_alias_table();

}  // namespace tolk

#endif  // TOLK_LOCALE_ALIAS_H
