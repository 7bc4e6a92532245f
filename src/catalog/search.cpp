// STUB: replaced by the message-search work.
#include "catalog/catalog.h"
namespace tolk {
bool catalog_check_image(const char *, size_t, bool, ProblemSink, void *) { return false; }
uint32_t catalog_hash(const char *) { return 0; }
int64_t catalog_find_index(const domain_catalog *, const char *) { return -1; }
const char *catalog_translation(const domain_catalog *, uint32_t, size_t *) { return nullptr; }
}
extern "C" char *_nl_find_msg(catalog_file *, domain_binding *, const char *, size_t *) { return nullptr; }
