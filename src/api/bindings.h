// Domain bindings: the sorted list of bound domains.
#ifndef TOLK_API_BINDINGS_H
#define TOLK_API_BINDINGS_H

#include "tolk.h"

namespace tolk {

// Creates, changes or queries the binding of DOMAIN.  DIRECTORY_REF and
// CODESET_REF are NULL (item not involved) or the address of a string
// pointer holding the value to bind or NULL for a query; on return each
// non-NULL reference holds the result for its item (NULL on failure).
void update_binding(const char *domain, const char **directory_ref,
                    const char **codeset_ref);

// The binding of DOMAIN in the sorted list, or NULL.
domain_binding *find_binding(const char *domain);

}  // namespace tolk

#endif  // TOLK_API_BINDINGS_H
