// Candidate catalog files and locale aliases.
#ifndef TOLK_LOCALE_LOCALE_H
#define TOLK_LOCALE_LOCALE_H

#include <cstddef>

#include "tolk.h"

namespace tolk {

// Head of the process-wide list of candidate nodes, sorted by file_name in
// descending strcmp order.
extern catalog_file *known_catalog_files;

// Releases every node of known_catalog_files and its index.  For tests that
// start over with lists whose nodes have no catalogs; the library never
// calls it.
void forget_catalog_files();

// Whether the index of known_catalog_files is allocated (one block of the
// library's own).  For tests that count blocks.
bool catalog_files_indexed();

}  // namespace tolk

#endif  // TOLK_LOCALE_LOCALE_H
