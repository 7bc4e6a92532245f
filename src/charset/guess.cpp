// STUB: replaced by the charset-guess work.
#include "tolk.h"
extern "C" {
const char *_locale_charset = nullptr;
const char *get_locale_charset(void) { return _locale_charset; }
}
