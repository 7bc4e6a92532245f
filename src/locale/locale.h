// Candidate catalog files and locale aliases.
#ifndef TOLK_LOCALE_LOCALE_H
#define TOLK_LOCALE_LOCALE_H

#include <cstddef>

#include "tolk.h"

namespace tolk {

// Head of the process-wide list of candidate nodes, sorted by file_name in
// descending strcmp order.
extern catalog_file *known_catalog_files;

}  // namespace tolk

#endif  // TOLK_LOCALE_LOCALE_H
