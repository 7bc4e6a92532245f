// STUB: replaced by the charset-alias work.
#include "charset/charset.h"
#include "tolk.h"
namespace tolk { const char *load_charset_alias_table() { return ""; } }
extern "C" const char *locale_charset(void) { return ""; }
