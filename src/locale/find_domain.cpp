// STUB: replaced by the catalog-location work.
#include "tolk.h"
extern "C" catalog_file *_nl_find_domain(const char *, char *, const char *, domain_binding *) { return nullptr; }
