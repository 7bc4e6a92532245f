// Containers whose memory comes from the library's allocator, so that the
// catalog commands run under the allocation seam like the library does:
// an exhausted allocation throws std::bad_alloc, which the command turns
// into "out of memory" and a clean exit.
#ifndef TOLK_AUTHORING_MEM_CONTAINERS_H
#define TOLK_AUTHORING_MEM_CONTAINERS_H

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "common/alloc.h"

namespace tolk::authoring {

template <class T>
struct MemAllocator {
  using value_type = T;
  MemAllocator() = default;
  template <class U>
  MemAllocator(const MemAllocator<U> &) {}
  T *allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void *p = tolk::mem::alloc(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { tolk::mem::release(p); }
  template <class U>
  bool operator==(const MemAllocator<U> &) const {
    return true;
  }
};

using Text = std::basic_string<char, std::char_traits<char>, MemAllocator<char>>;
template <class T>
using Vec = std::vector<T, MemAllocator<T>>;

}  // namespace tolk::authoring

#endif  // TOLK_AUTHORING_MEM_CONTAINERS_H
