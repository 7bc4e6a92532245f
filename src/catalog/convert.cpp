// STUB: replaced by the output-conversion work.
#include "catalog/catalog.h"
namespace tolk {
const char *convert_translation(domain_catalog *, uint32_t, const char *t, size_t l, size_t *o) { *o = l; return t; }
}
extern "C" {
const char *_nl_init_domain_conv(catalog_file *, domain_catalog *c, domain_binding *) { c->codeset_changes_seen = 0; c->converter = tolk::no_converter(); c->converted = nullptr; return nullptr; }
void _nl_free_domain_conv(domain_catalog *) {}
}
