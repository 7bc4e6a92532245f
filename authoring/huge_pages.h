// A hint for the big blocks of the tools (a source read whole, a
// compile's list of records): mapped in huge pages where the system does
// so on request, they take one fault and one TLB entry per 2 MiB instead
// of per 4 KiB.
#ifndef TOLK_AUTHORING_HUGE_PAGES_H
#define TOLK_AUTHORING_HUGE_PAGES_H

#include <cstddef>

namespace tolk::authoring {

// Asks for the whole 2 MiB pages within the SIZE bytes at DATA (a block
// of the caller's) to be mapped in huge pages.  Only a hint: nothing is
// reported, and blocks under 8 MiB are left alone, since rounding to huge
// pages would add too much of their size.
void advise_huge_pages(void *data, size_t size);

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_HUGE_PAGES_H
