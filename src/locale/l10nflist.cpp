// STUB: replaced by the candidate-files work.
#include "locale/locale.h"
namespace tolk { catalog_file *known_catalog_files = nullptr; }
extern "C" catalog_file *_nl_make_l10nflist(catalog_file **, const char *, size_t, int, const char *, const char *, const char *, const char *, const char *, const char *, const char *, const char *, const char *, int) { return nullptr; }
