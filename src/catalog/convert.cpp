// STUB: replaced by the output-conversion work.  Until then catalogs get no
// conversion; the setup only hands back the header.
#include "catalog/catalog.h"
namespace tolk {
const char *convert_translation(catalog_file *, domain_binding *, uint32_t, const char *t, size_t l, size_t *o) { *o = l; return t; }
}
extern "C" {
const char *_nl_init_domain_conv(catalog_file *node, domain_catalog *c, domain_binding *b) {
  c->codeset_changes_seen = b ? b->codeset_changes : 0;
  c->converter = tolk::no_converter();
  c->converted = nullptr;
  size_t len;
  return _nl_find_msg(node, b, "", &len);
}
void _nl_free_domain_conv(domain_catalog *) {}
}
