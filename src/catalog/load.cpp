// STUB: replaced by the catalog-loading work.
#include "catalog/catalog.h"
extern "C" void _nl_load_domain(catalog_file *node, domain_binding *) { node->settled = 1; node->catalog = nullptr; }
