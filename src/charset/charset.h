// The charset of the user's locale: guessed from the locale name, then
// renamed by the installation's charset alias table ("charset.alias").
#ifndef TOLK_CHARSET_CHARSET_H
#define TOLK_CHARSET_CHARSET_H

namespace tolk {

// The charset of the user's locale as guessed from LC_ALL, LC_CTYPE or
// LANG; the stored _locale_charset when nothing is recognised (may be
// NULL).  A recognised guess is stored there.
const char *guess_locale_charset();

// The locale's charset after the charset alias table; never NULL.
const char *locale_charset_name();

// The alias table, loaded at the first call: pairs of NUL-terminated key and
// value, closed by an empty key.  Never NULL.
const char *load_charset_alias_table();

}  // namespace tolk

#endif  // TOLK_CHARSET_CHARSET_H
