// STUB: replaced by the alias-table work.
#include "locale/alias.h"
#include "tolk.h"
namespace tolk {
int compare_alias_names(const void *, const void *) { return 0; }
size_t load_alias_file(const char *, size_t) { return 0; }
int grow_alias_table() { return -1; }
size_t alias_table_size() { return 0; }
}
extern "C" const char *_nl_expand_alias(const char *) { return nullptr; }
