// STUB: replaced by the plural-parser work.
#include "tolk.h"
extern "C" int32_t gettextparse__(plural_parse_context *) { return 1; }
