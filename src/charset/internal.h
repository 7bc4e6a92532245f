// Pieces of the locale-charset code shared between its files, the tests and
// the fuzzer.
#ifndef TOLK_CHARSET_INTERNAL_H
#define TOLK_CHARSET_INTERNAL_H

#include <cstdio>

namespace tolk::charset {

// The value of the first of LC_ALL, LC_CTYPE, LANG that is set and not
// empty (the environment's own string), or NULL.
const char *locale_name_from_environment();

// Reads the key/value pairs of a charset alias file from FILE (which stays
// open; the caller closes it).  Returns a new block (tolk::mem; the caller
// owns it) of NUL-terminated key and value strings in file order, closed by
// an empty key; or NULL when no pair was read or memory ran out (then
// everything read so far is dropped).
char *read_charset_aliases(std::FILE *file);

// The value of the first pair of TABLE whose key is NAME or "*", or NULL.
const char *find_charset_alias(const char *table, const char *name);

}  // namespace tolk::charset

#endif  // TOLK_CHARSET_INTERNAL_H
