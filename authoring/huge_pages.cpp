/*
 * Asks the kernel to back a large buffer with huge pages, and does nothing where MADV_HUGEPAGE is
 * not defined.
 */
#include "authoring/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tolk::authoring {

void advise_huge_pages(void *data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 4 * kHuge) return;
  // Rounds the start up and the end down, so only whole 2 MiB blocks inside the buffer are
  // advised.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace tolk::authoring
