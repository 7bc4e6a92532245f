// The names of a locale list as the lookup walks them: ':' separates them,
// empty names are passed over, and the end of the list reads as "C".  In a
// privileged process a name that could lead outside the catalog directory
// (a path separator or a drive) is skipped.
#ifndef TOLK_LOOKUP_LOCALE_NAMES_H
#define TOLK_LOOKUP_LOCALE_NAMES_H

#include <cstddef>

#include "common/scratch.h"

namespace tolk {

// Room for one locale name of usual length; longer ones move to the heap.
constexpr size_t kLocaleNameInline = 128;
using LocaleName = Scratch<kLocaleNameInline>;

enum class NameStep {
  kName,      // NAME holds the next name ("C" at the end of the list)
  kSkipped,   // NAME holds a name a privileged process skips
  kNoMemory,  // the name does not fit and the heap refused
};

// Copies the next name of the list at *CURSOR into NAME (NUL-terminated)
// and moves *CURSOR past it.  Each name is copied because catalog location
// cuts it up.
NameStep next_locale_name(const char **cursor, LocaleName &name);

// Whether NAME ends the walk (exactly "C" or "POSIX").
bool ends_locale_list(const char *name);

}  // namespace tolk

#endif  // TOLK_LOOKUP_LOCALE_NAMES_H
