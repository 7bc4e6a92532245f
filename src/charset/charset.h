// The charset alias table ("charset.alias").
#ifndef TOLK_CHARSET_CHARSET_H
#define TOLK_CHARSET_CHARSET_H

namespace tolk {

// The alias table, loaded at the first call: pairs of NUL-terminated key and
// value, closed by an empty key.  Never NULL.
const char *load_charset_alias_table();

}  // namespace tolk

#endif  // TOLK_CHARSET_CHARSET_H
