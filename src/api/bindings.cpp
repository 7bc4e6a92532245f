// STUB: replaced by the bindings work.
#include "api/bindings.h"
extern "C" {
domain_binding *_nl_domain_bindings__ = nullptr;
char *bindtextdomain__(const char *, const char *) { return nullptr; }
char *bind_textdomain_codeset__(const char *, const char *) { return nullptr; }
}
namespace tolk {
// Each non-NULL reference is overwritten with NULL, the header's failure result, so callers must
// keep their own copy of the pointer passed in.
void update_binding(const char *, const char **d, const char **c) { if (d) *d = nullptr; if (c) *c = nullptr; }
domain_binding *find_binding(const char *) { return nullptr; }
}
